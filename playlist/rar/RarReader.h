#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The four operations the RAR source relies on: open, read the next member header, extract or
// skip that member, close. The program reads RAR 4 and RAR 5 archives through libarchive.
class IRarReader {
  public:
    virtual ~IRarReader() = default;
    // False when the archive cannot be read (missing, not a regular file, not a RAR archive,
    // damaged start). Only a regular file is opened: a FIFO named *.rar is never read.
    virtual bool Open(const std::string& path) = 0;
    // True while a member header was read; false at the end of the archive or on an error. The
    // name keeps its folder path inside the archive, with "/" as separator.
    virtual bool ReadHeader(std::string& name) = 0;
    // Extracts the member whose header was read last into memory. False when it cannot be
    // extracted (damaged, encrypted, unsupported, larger than 64 MB, or its bytes do not match
    // the CRC-32 its header stores). An encrypted or oversized member is refused before any of
    // it is read, and a member that fails its CRC check after it was read whole; the next header
    // can still be read after those. After any other failed read nothing more of the archive is
    // trusted and ReadHeader returns false.
    virtual bool Extract(std::vector<uint8_t>& bytes) = 0;
    // Why the last Extract failed, when the user should be told (TEXT_RAR_CRC_ERROR,
    // TEXT_RAR_MEMBER_TOO_LARGE); empty otherwise. The reader can then go on to the next header.
    virtual std::string ExtractError() const { return {}; }
    // Moves past the member whose header was read last.
    virtual void Skip() = 0;
    virtual void Close() = 0;
};

std::unique_ptr<IRarReader> MakeRarReader();

extern const char* const TEXT_RAR_CRC_ERROR;
extern const char* const TEXT_RAR_MEMBER_TOO_LARGE;
