#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Whole-file reads and writes for the small text files of the desktop integration.

// The file's text; nothing when it cannot be read (missing included).
std::optional<std::string> ReadTextFile(const std::filesystem::path& path);

// Makes the file hold `text`, creating its folders. A file that already holds it is not touched.
// The new text goes to a temporary file beside it that then replaces it, so a failed write never
// leaves half a file, and the file keeps its permissions. A path that is a symbolic link is
// written at the link's final target, and the link stays. False when the file could not be
// written; no temporary file is left behind either way.
bool WriteTextFile(const std::filesystem::path& path, const std::string& text);
