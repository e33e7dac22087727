#include "TextFile.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <system_error>

std::optional<std::string> ReadTextFile(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return text.str();
}

namespace {

// Where a write to `path` must land: the file at the end of its chain of symbolic links (relative
// links read from their own folder), so that a link kept by the user stays a link. The target need
// not exist yet. A chain too long to follow (a loop, say) gives nothing.
std::optional<std::filesystem::path> FinalTarget(std::filesystem::path path) {
    constexpr int MAX_LINKS = 40;  // as the kernel follows them
    for (int followed = 0; followed <= MAX_LINKS; ++followed) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error)))
            return path;
        const std::filesystem::path target = std::filesystem::read_symlink(path, error);
        if (error)
            return std::nullopt;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return std::nullopt;
}

}  // namespace

bool WriteTextFile(const std::filesystem::path& path, const std::string& text) {
    if (ReadTextFile(path) == text)
        return true;
    const std::optional<std::filesystem::path> target = FinalTarget(path);
    if (!target)
        return false;
    std::error_code error;
    std::filesystem::create_directories(target->parent_path(), error);
    if (error)
        return false;

    // The temporary file is made beside the target, so the rename stays within its file system.
    std::filesystem::path temporary = *target;
    temporary += ".tmp" + std::to_string(::getpid());
    const auto removeTemporary = [&temporary] {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
    };
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            removeTemporary();
            return false;
        }
    }
    // A file the user keeps private stays so.
    const std::filesystem::file_status existing = std::filesystem::status(*target, error);
    if (!error && std::filesystem::is_regular_file(existing))
        std::filesystem::permissions(temporary, existing.permissions(), error);
    std::filesystem::rename(temporary, *target, error);
    if (error) {
        removeTemporary();
        return false;
    }
    return true;
}
