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
    // False when the archive cannot be read (missing, not a RAR archive, damaged start).
    virtual bool Open(const std::string& path) = 0;
    // True while a member header was read; false at the end of the archive or on an error. The
    // name keeps its folder path inside the archive, with "/" as separator.
    virtual bool ReadHeader(std::string& name) = 0;
    // Extracts the member whose header was read last into memory. False when it cannot be
    // extracted (damaged, encrypted, unsupported, or larger than a signed 32-bit count). An
    // encrypted or oversized member is refused before any of it is read, and the next header
    // can still be read; after a failed read nothing more of the archive is trusted and
    // ReadHeader returns false.
    virtual bool Extract(std::vector<uint8_t>& bytes) = 0;
    // Moves past the member whose header was read last.
    virtual void Skip() = 0;
    virtual void Close() = 0;
};

std::unique_ptr<IRarReader> MakeRarReader();
