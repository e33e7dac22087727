/*
 * Opens regular files for reading and manages the descriptor's ownership. OpenRegularFile opens
 * first and then examines the descriptor it got, filling in the size only once every check has
 * passed. A closed object holds -1 and size 0, the state that moving from, releasing or closing
 * one leaves behind.
 */
#include "RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

CRegularFile::~CRegularFile() {
    Close();
}

CRegularFile::CRegularFile(CRegularFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_size(std::exchange(other.m_size, 0)) {}

CRegularFile& CRegularFile::operator=(CRegularFile&& other) noexcept {
    // Without this test, a self-move would close the descriptor it is meant to keep.
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

int CRegularFile::Release() {
    m_size = 0;
    return std::exchange(m_fd, -1);
}

void CRegularFile::Close() {
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    m_size = 0;
}

CRegularFile CRegularFile::Duplicate() const {
    if (m_fd < 0)
        return {};
    // The lowest free number from 0 up is taken; the close-on-exec flag has to be asked for, as a
    // duplicate does not inherit it.
    const int fd = fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    return fd < 0 ? CRegularFile() : CRegularFile(fd, m_size);
}

CRegularFile CRegularFile::OpenAgain() const {
    if (m_fd < 0)
        return {};
    // The kernel's link to an open file reopens the file itself, not whatever its path names now.
    RegularFileError ignored = RegularFileError::None;
    return OpenRegularFile("/proc/self/fd/" + std::to_string(m_fd), ignored);
}

CRegularFile OpenRegularFile(const std::string& path, RegularFileError& error) {
    error = RegularFileError::None;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = errno == ENOENT ? RegularFileError::Missing : RegularFileError::CannotOpen;
        return {};
    }
    // From here the object owns the descriptor, so each early return closes it.
    CRegularFile file(fd, 0);
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        error = RegularFileError::NotRegular;
        return {};
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int cause = errno;
        // Closed by hand so that errno can be restored afterwards; the destructor then finds
        // nothing left to close.
        file.Close();
        errno = cause;
        error = RegularFileError::CannotOpen;
        return {};
    }
    file.m_size = static_cast<uint64_t>(info.st_size);
    return file;
}
