// Writing a file through a temporary file: what is left behind when a step fails. fsync is
// wrapped at link time (-Wl,--wrap=fsync), so a test can make it fail as a full or failing disk
// would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include "SyxImages.h"
#include "common/FileWriter.h"

namespace fs = std::filesystem;

namespace {

bool g_failFsync = false;

// The descriptors this process has open.
std::set<std::string> OpenDescriptors() {
    std::set<std::string> fds;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
        fds.insert(entry.path().filename().string());
    return fds;
}

}  // namespace

extern "C" int __real_fsync(int fd);
extern "C" int __wrap_fsync(int fd) {
    if (g_failFsync) {
        errno = EIO;
        return -1;
    }
    return __real_fsync(fd);
}

// Whatever step fails, nothing is left open or half written, and the file there stays whole.
TEST(FileWriter, AFailedWriteLeavesNoDescriptorNoTemporaryFileAndTheOldFileWhole) {
    TempFolder temp;
    WriteFile(temp / "p.syx", {0x55});
    const std::vector<uint8_t> bytes = MakePreset(0x03, 1);
    struct Case {
        const char* what;
        fs::path folder;
        bool failFsync;
    };
    for (const Case& c :
         {Case{"fsync fails", temp.path(), true}, Case{"no such folder", temp / "missing", false},
          Case{"a file for a folder", temp / "p.syx", false}}) {
        SCOPED_TRACE(c.what);
        const std::set<std::string> before = OpenDescriptors();
        std::string error;
        g_failFsync = c.failFsync;
        const bool written =
            WriteFileInto(c.folder.string(), "p.syx", bytes.data(), bytes.size(), error);
        g_failFsync = false;
        EXPECT_FALSE(written);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(OpenDescriptors(), before);
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(temp.path()))
            names.insert(entry.path().filename().string());
        EXPECT_EQ(names, std::set<std::string>{"p.syx"});
        EXPECT_EQ(fs::file_size(temp / "p.syx"), 1u);
    }
}

TEST(FileWriter, MemberFileNamesAreCutAtEitherSeparator) {
    struct Case {
        const char* name;
        const char* file;
    };
    for (const Case& c :
         {Case{"a.syx", "a.syx"}, Case{"dir/a.syx", "a.syx"}, Case{"..\\..\\x.syx", "x.syx"},
          Case{"win\\dir/unix\\b.syx", "b.syx"}, Case{"dir\\", ""}, Case{"dir\\..", ""}})
        EXPECT_EQ(MemberFileName(c.name), c.file) << c.name;
    // A path on disk may hold "\" in a file name: only "/" separates there.
    EXPECT_EQ(ItemFileName("/music/a\\b.syx"), "a\\b.syx");
}
