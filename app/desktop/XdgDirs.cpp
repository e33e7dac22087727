/*
 * Looks up the environment and /proc afresh on each call and keeps no state; a folder or program
 * path that cannot be determined comes back empty, not as an error.
 */
#include "XdgDirs.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace {

std::filesystem::path FolderFromEnvironment(const char* variable, const char* underHome) {
    // An empty value fails the '/' test just as a relative one does, so both fall through to HOME.
    if (const char* value = std::getenv(variable); value && *value == '/')
        return value;
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return std::filesystem::path(home) / underHome;
    return {};
}

// The absolute folders of a ":"-separated list; the layout's defaults when there are none.
std::vector<std::filesystem::path> DataDirsFromEnvironment() {
    std::vector<std::filesystem::path> dirs;
    const char* value = std::getenv("XDG_DATA_DIRS");
    std::string list = value ? value : "";
    size_t start = 0;
    while (start <= list.size()) {
        // Without a further colon, find gives npos, which min cuts to the list's length, so start
        // then passes the end: "/a:b:/c" is cut at starts 0, 3 and 5, keeps /a and /c, and stops
        // at 8.
        const size_t end = std::min(list.find(':', start), list.size());
        const std::string dir = list.substr(start, end - start);
        if (!dir.empty() && dir.front() == '/')
            dirs.emplace_back(dir);
        start = end + 1;
    }
    if (dirs.empty())
        dirs = {"/usr/local/share", "/usr/share"};
    return dirs;
}

}  // namespace

t_xdgdirs t_xdgdirs::FromEnvironment() {
    return {FolderFromEnvironment("XDG_DATA_HOME", ".local/share"),
            FolderFromEnvironment("XDG_CONFIG_HOME", ".config"), DataDirsFromEnvironment()};
}

std::filesystem::path XdgStateHome() {
    return FolderFromEnvironment("XDG_STATE_HOME", ".local/state");
}

std::string ProgramFilePath() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.string();
}
