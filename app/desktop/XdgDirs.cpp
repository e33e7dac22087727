#include "XdgDirs.h"

#include <cstdlib>
#include <system_error>

namespace {

std::filesystem::path FolderFromEnvironment(const char* variable, const char* underHome) {
    if (const char* value = std::getenv(variable); value && *value == '/')
        return value;
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return std::filesystem::path(home) / underHome;
    return {};
}

}  // namespace

t_xdgdirs t_xdgdirs::FromEnvironment() {
    return {FolderFromEnvironment("XDG_DATA_HOME", ".local/share"),
            FolderFromEnvironment("XDG_CONFIG_HOME", ".config")};
}

std::string ProgramFilePath() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.string();
}
