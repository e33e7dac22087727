#pragma once

#include <filesystem>
#include <string>

// Real device files kept beside the project (never copied into it). Each file's name starts with
// a tag of where it was collected and "__"; tests name the files by what follows.
namespace real_fixtures {

#ifdef TONEFERRY_REAL_FIXTURES
inline const char* const kFolder = TONEFERRY_REAL_FIXTURES;
#else
inline const char* const kFolder = "";
#endif

inline bool Present() {
    std::error_code error;
    return kFolder[0] != '\0' && std::filesystem::is_directory(kFolder, error);
}

// What follows the first "__" of a file name (the whole name when there is none).
inline std::string Tail(const std::string& filename) {
    const size_t mark = filename.find("__");
    return mark == std::string::npos ? filename : filename.substr(mark + 2);
}

// The path of the file whose name ends in "__" + tail; empty when there is none.
inline std::string Path(const std::string& tail) {
    if (!Present())
        return {};
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(kFolder, error)) {
        if (Tail(entry.path().filename().string()) == tail)
            return entry.path().string();
    }
    return {};
}

}  // namespace real_fixtures
