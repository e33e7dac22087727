/*
 * Turns names from inside a collection into plain file names, and writes bytes to disk so that the
 * target name only ever changes by a rename. WriteFileInto creates a temporary file, sets its
 * mode, writes, syncs, closes and then renames it, stopping at the first step that fails. The
 * TemporaryFile object owns the descriptor and the path throughout, so its destructor cleans up
 * after an early return.
 */
#include "FileWriter.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <utility>

std::string ItemFileName(const std::string& name) {
    const size_t slash = name.rfind('/');
    std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
    if (file == "." || file == "..")
        file.clear();
    return file;
}

std::string MemberFileName(const std::string& name) {
    // "presets\\A.syx" gives "A.syx"; ItemFileName then still has "." and ".." to turn into an
    // empty name.
    const size_t separator = name.find_last_of("/\\");
    return ItemFileName(separator == std::string::npos ? name : name.substr(separator + 1));
}

namespace {

// The mode a newly created file gets: 0666 less the process's umask, as a copy would have.
mode_t NewFileMode() {
    // The mask can only be read by setting it, so the second call puts the old one back at once. A
    // mask of 022 gives 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Removes the temporary file unless it was renamed into place.
class TemporaryFile {
  public:
    explicit TemporaryFile(std::string pattern) : m_path(std::move(pattern)) {
        m_fd = mkstemp(m_path.data());
        m_created = m_fd >= 0;
    }
    ~TemporaryFile() {
        if (m_fd >= 0)
            close(m_fd);
        if (m_created && !m_kept)
            unlink(m_path.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // mkstemp makes the file readable by its owner only; the file written gets a copy's mode.
    bool SetMode(mode_t mode) { return fchmod(m_fd, mode) == 0; }
    bool Write(const uint8_t* bytes, size_t count) {
        // write may take fewer bytes than asked or be interrupted by a signal, so the loop carries
        // on from the first byte not yet written.
        while (count > 0) {
            const ssize_t written = write(m_fd, bytes, count);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            bytes += written;
            count -= static_cast<size_t>(written);
        }
        return true;
    }
    bool Close() {
        const int fd = m_fd;
        // Cleared before closing, so that the destructor cannot close the same number a second
        // time.
        m_fd = -1;
        const bool synced = fsync(fd) == 0;
        // close may overwrite errno, and the earlier fsync failure is the one to report.
        const int syncErrno = errno;
        const bool closed = close(fd) == 0;  // closed whatever fsync said
        if (!synced)
            errno = syncErrno;
        return synced && closed;
    }
    bool RenameTo(const std::string& path) {
        // After a failed rename m_kept stays false, and the destructor removes the temporary file.
        m_kept = rename(m_path.c_str(), path.c_str()) == 0;
        return m_kept;
    }

  private:
    std::string m_path;
    int m_fd = -1;
    bool m_created = false;
    bool m_kept = false;
};

}  // namespace

bool WriteFileInto(const std::string& folder, const std::string& fileName, const uint8_t* bytes,
                   size_t count, std::string& error) {
    if (fileName.empty() || fileName.find('/') != std::string::npos) {
        error = "Unusable file name";
        return false;
    }
    const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    const std::string target = prefix + fileName;
    TemporaryFile temporary(prefix + ".toneferry-XXXXXX");
    const bool written =
        temporary.IsOpen() && temporary.SetMode(NewFileMode()) && temporary.Write(bytes, count);
    // Taken before Close can change errno; a failure of Close or RenameTo is read from errno
    // itself below.
    const int writeErrno = errno;
    if (!written || !temporary.Close() || !temporary.RenameTo(target)) {
        error = std::strerror(written ? errno : writeErrno);
        return false;
    }
    return true;
}
