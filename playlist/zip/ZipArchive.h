#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/RegularFile.h"

// A read-only ZIP archive (libzip). The archive stays open while it is the collection; members
// are decompressed into memory one at a time when they are sent.
class CZipArchive {
  public:
    CZipArchive();
    ~CZipArchive();
    CZipArchive(const CZipArchive&) = delete;
    CZipArchive& operator=(const CZipArchive&) = delete;

    // Opens the archive read-only (closing any open one). Only a regular file is opened: a FIFO
    // or a device named *.zip is refused without being read. On failure `error` holds the
    // reader's description (clipped to the status line's limit), and the archive is closed.
    bool Open(const std::string& path, std::string& error);
    // Opens the archive in `file` (see File) again, with a handle and a read position of its
    // own: the file the archive was opened from, even when its path has since been given to
    // another. False when it cannot be opened again.
    bool Open(const CRegularFile& file, std::string& error);
    // The open archive's file (closed when none is open), for another reader of the same file.
    CRegularFile File() const;
    void Close();

    // The largest member ReadMember accepts, whatever its compression method (64 MB unless a
    // test lowers it). A member whose declared size passes it is refused before it is read.
    void SetMemberSizeLimit(uint64_t bytes);

    // Central-directory indexes of the members whose full stored name matches `pattern`
    // ("*" matches any run of characters, "/" included; case is ignored), in directory order.
    std::vector<uint64_t> FindMembers(const std::string& pattern) const;

    // Stored name of a member (empty when the index is out of range).
    std::string MemberName(uint64_t index) const;
    // The member's size once decompressed, as the central directory gives it; none when the
    // directory does not tell it.
    std::optional<uint64_t> MemberSize(uint64_t index) const;

    enum class ReadResult {
        Ok,
        CannotOpen,      // the member could not be opened: nothing to report
        CannotDescribe,  // its size or name is unknown: nothing to report
        Error,           // the reader raised an error (encrypted, unsupported method, bad CRC,
                         // unreadable or impossible size): `error` says which
    };
    // Decompresses a whole member into `bytes` (its stored name into `name`). The member is closed
    // again whatever happens, so later members can still be read.
    ReadResult ReadMember(uint64_t index, std::vector<uint8_t>& bytes, std::string& name,
                          std::string& error) const;

    // Reads at most `limit` bytes from the start of a member into `bytes`, and its size once
    // decompressed into `size`. A member that fits the limit is read whole and checked as
    // ReadMember checks it; of a longer one only its start is decompressed. False when the
    // member cannot be read.
    bool ReadMemberStart(uint64_t index, size_t limit, std::vector<uint8_t>& bytes,
                         uint64_t& size) const;

  private:
    bool OpenFile(CRegularFile file, std::string& error);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Why a member or an archive is refused before anything of it is read.
extern const char* const TEXT_MEMBER_TOO_LARGE;
extern const char* const TEXT_NOT_A_REGULAR_FILE;

// Case-insensitive wildcard match in which "*" also crosses "/" and "?" matches one character.
bool WildcardMatch(const std::string& pattern, const std::string& text);
