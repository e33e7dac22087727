// Opening a file only when it is a regular one, the way the ZIP and RAR readers and the sender
// open theirs.
#include "RegularFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "FifoCall.h"
#include "SyxImages.h"

namespace {

class RegularFileTest : public ::testing::Test {
  protected:
    std::string Path(const std::string& name) const { return (folder / name).string(); }
    TempFolder folder;
};

TEST_F(RegularFileTest, OpensOnlyRegularFilesAndTellsWhyNot) {
    WriteFile(folder / "five.syx", {1, 2, 3, 4, 5});
    WriteFile(folder / "empty.syx", {});
    std::filesystem::create_directory(folder / "folder.syx");
    ASSERT_EQ(mkfifo(Path("fifo.syx").c_str(), 0600), 0);
    std::filesystem::create_symlink(folder / "five.syx", folder / "link.syx");
    std::filesystem::create_symlink(folder / "fifo.syx", folder / "fifo-link.syx");

    const struct {
        std::string path;
        RegularFileError error;
        uint64_t size;
    } cases[] = {
        {Path("five.syx"), RegularFileError::None, 5},
        {Path("empty.syx"), RegularFileError::None, 0},
        {Path("link.syx"), RegularFileError::None, 5},
        {Path("missing.syx"), RegularFileError::Missing, 0},
        {Path("five.syx/inside.syx"), RegularFileError::CannotOpen, 0},
        {Path("folder.syx"), RegularFileError::NotRegular, 0},
        {Path("fifo.syx"), RegularFileError::NotRegular, 0},
        {Path("fifo-link.syx"), RegularFileError::NotRegular, 0},
        {"/dev/null", RegularFileError::NotRegular, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        RegularFileError error = RegularFileError::None;
        CRegularFile file;
        // A FIFO must not hold the open up waiting for a writer.
        EXPECT_TRUE(
            ReturnsOnAFifo(Path("fifo.syx"), [&] { file = OpenRegularFile(c.path, error); }));
        EXPECT_EQ(c.error, error);
        EXPECT_EQ(c.error == RegularFileError::None, file.IsOpen());
        if (!file.IsOpen()) {
            EXPECT_EQ(-1, file.Fd());
            continue;
        }
        EXPECT_EQ(c.size, file.Size());
        // Reads block again as for any file; the descriptor stays out of child processes.
        EXPECT_EQ(0, fcntl(file.Fd(), F_GETFL) & O_NONBLOCK);
        EXPECT_NE(0, fcntl(file.Fd(), F_GETFD) & FD_CLOEXEC);
        uint8_t bytes[8] = {};
        EXPECT_EQ(static_cast<ssize_t>(c.size), read(file.Fd(), bytes, sizeof bytes));
    }
}

// The descriptor is closed exactly once: by the last owner, or by whoever it was released to.
TEST_F(RegularFileTest, DescriptorHasOneOwner) {
    WriteFile(folder / "a.syx", {1, 2, 3});
    RegularFileError error = RegularFileError::None;
    int fd = -1;
    {
        CRegularFile first = OpenRegularFile(Path("a.syx"), error);
        fd = first.Fd();
        ASSERT_GE(fd, 0);
        CRegularFile second = std::move(first);
        EXPECT_FALSE(first.IsOpen());
        EXPECT_EQ(fd, second.Fd());
        EXPECT_EQ(3u, second.Size());
    }
    EXPECT_EQ(-1, fcntl(fd, F_GETFD));

    CRegularFile file = OpenRegularFile(Path("a.syx"), error);
    fd = file.Release();
    EXPECT_FALSE(file.IsOpen());
    file.Close();
    EXPECT_NE(-1, fcntl(fd, F_GETFD));
    close(fd);
}

}  // namespace
