#pragma once

#include <cstdint>
#include <string>

// Why OpenRegularFile gave no file.
enum class RegularFileError {
    None,
    Missing,     // nothing by that name
    CannotOpen,  // it exists but cannot be opened for reading (permissions, too many files)
    NotRegular,  // a folder, FIFO, device or socket, or it cannot be examined
};

// A regular file open for reading, closed with its owner. Move-only.
class CRegularFile {
  public:
    CRegularFile() = default;
    ~CRegularFile();
    CRegularFile(CRegularFile&& other) noexcept;
    CRegularFile& operator=(CRegularFile&& other) noexcept;
    CRegularFile(const CRegularFile&) = delete;
    CRegularFile& operator=(const CRegularFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // The descriptor, -1 when no file is open. Reads block as for any regular file.
    int Fd() const { return m_fd; }
    // The file's size when it was opened.
    uint64_t Size() const { return m_size; }
    // Hands the descriptor over to the caller, who closes it from then on.
    int Release();
    void Close();
    // Another descriptor of the same open file (it shares the read position); a closed file when
    // none can be had.
    CRegularFile Duplicate() const;
    // Opens the very file this one is, again, with a read position of its own: the same file
    // even when its path has since been given to another, or taken away. A closed file when it
    // cannot be opened again (or this one is not open).
    CRegularFile OpenAgain() const;

  private:
    friend CRegularFile OpenRegularFile(const std::string& path, RegularFileError& error);
    CRegularFile(int fd, uint64_t size) : m_fd(fd), m_size(size) {}

    int m_fd = -1;
    uint64_t m_size = 0;
};

// Opens `path` for reading only when it is a regular file. Opening a FIFO or a device would
// block, or read without end: the open itself never waits (O_NONBLOCK, which is cleared again
// once the file is known to be regular), and the check is made on the descriptor that is then
// read, so the file cannot be swapped for something else in between. The descriptor is not
// inherited by child processes and never becomes a controlling terminal. A closed file with
// `error` set when it is not a readable regular file; with CannotOpen, errno tells why.
CRegularFile OpenRegularFile(const std::string& path, RegularFileError& error);
