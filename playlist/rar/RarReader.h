#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IRarDecoder;

// The four operations the RAR source relies on: open, read the next member header, extract or
// skip that member, close. The program reads RAR 4 and RAR 5 archives through libarchive, and
// the members of a solid RAR 4 archive after its first, which libarchive cannot decode, through
// an outside decoder (RarDecoder.h).
class IRarReader {
  public:
    virtual ~IRarReader() = default;
    // False when the archive cannot be read (missing, not a regular file, not a RAR archive,
    // damaged start). Only a regular file is opened: a FIFO named *.rar is never read.
    virtual bool Open(const std::string& path) = 0;
    // True while the header of a member was read: a regular file (folders, links and hard links
    // are passed over); false at the end of the archive or on an error. The name keeps its
    // folder path inside the archive, with "/" as separator.
    virtual bool ReadHeader(std::string& name) = 0;
    // Extracts the member whose header was read last into memory. False when it cannot be
    // extracted: encrypted, part of a file split across volumes, larger than 64 MB (each refused
    // before any of it is read), damaged, its bytes do not match the CRC-32 its header stores, or
    // a solid archive's member that no decoder could read. ExtractError says which, and the next
    // header can still be read; only a header that cannot be found or read ends the listing.
    virtual bool Extract(std::vector<uint8_t>& bytes) = 0;
    // Why the last Extract failed (TEXT_RAR_CRC_ERROR, TEXT_RAR_ENCRYPTED, ...), for the user;
    // empty otherwise.
    virtual std::string ExtractError() const { return {}; }
    // Moves past the member whose header was read last.
    virtual void Skip() = 0;
    virtual void Close() = 0;
};

// The reader with unar as the decoder of solid RAR 4 archives (MakeUnarDecoder), or with
// `decoder` (none when null).
std::unique_ptr<IRarReader> MakeRarReader();
std::unique_ptr<IRarReader> MakeRarReaderWith(std::shared_ptr<IRarDecoder> decoder);

extern const char* const TEXT_RAR_CRC_ERROR;
extern const char* const TEXT_RAR_MEMBER_TOO_LARGE;
extern const char* const TEXT_RAR_ENCRYPTED;
extern const char* const TEXT_RAR_SPLIT;
extern const char* const TEXT_RAR_DAMAGED;
// A solid archive's member when no decoder is installed, and when the decoder failed on it.
extern const char* const TEXT_RAR_NEEDS_DECODER;
extern const char* const TEXT_RAR_DECODER_FAILED;
