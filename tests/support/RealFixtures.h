#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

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

// True when TONEFERRY_REQUIRE_FIXTURES is set (and not "0"), as CI does: the files must then be
// there, so that a wrong path fails the tests that need them instead of skipping every one.
inline bool Required() {
    const char* value = std::getenv("TONEFERRY_REQUIRE_FIXTURES");
    return value != nullptr && value[0] != '\0' && std::string_view(value) != "0";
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

// Ends a test (or its SetUp) that cannot go on without the files: skipped on a checkout without
// them, failed when they are required. A macro, as only a test body can skip or fail itself; it
// needs <gtest/gtest.h>, which the tests include and the benchmarks do not use.
#define REAL_FIXTURES_MISSING()                                                     \
    do {                                                                            \
        if (real_fixtures::Required()) {                                            \
            GTEST_FAIL() << "real fixtures missing from " << real_fixtures::kFolder \
                         << " while TONEFERRY_REQUIRE_FIXTURES is set";             \
        }                                                                           \
        GTEST_SKIP() << "real fixtures missing from " << real_fixtures::kFolder;    \
    } while (false)
