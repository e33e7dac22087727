#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The last component of a name inside a collection ("presets/A.syx" -> "A.syx"). Empty when the
// name has no usable file name ("", ".", "..", or a name ending in "/").
std::string ItemFileName(const std::string& name);

// The file name of an archive member: the part after its last "/" or "\\" (archives made on
// Windows separate folders with "\\"), empty as ItemFileName when it has no usable one.
std::string MemberFileName(const std::string& name);

// Writes `count` bytes as `folder`/`fileName`. The bytes go to a temporary file in the same
// folder first, which is renamed into place once complete, so a failed write never leaves a
// half-written file where a good one stood, and no temporary file is left behind. False with
// `error` set when the file could not be written. The file gets the mode a new file gets (0666
// less the umask).
bool WriteFileInto(const std::string& folder, const std::string& fileName, const uint8_t* bytes,
                   size_t count, std::string& error);
