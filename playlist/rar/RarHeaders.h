#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Walks over the block headers of RAR 4 and RAR 5 archives, done beside libarchive where it
// reads too little of them: which members are encrypted, the CRC-32 each member's data must
// match, whether the archive's end is there, and where each RAR 4 member's block lies. The
// walks stop quietly at the first thing they cannot parse and return what they found so far.

// An archive's bytes, read front to back.
class IArchiveBytes {
  public:
    virtual ~IArchiveBytes() = default;
    // Copies the next `count` bytes to `out`; false when fewer are left or they cannot be read.
    virtual bool Read(uint8_t* out, size_t count) = 0;
    // Moves `count` bytes on without reading them; past the end, the next Read fails.
    virtual void Skip(uint64_t count) = 0;
};

// The bytes of an open file, read through one buffer so that stepping over a small member's
// data costs no system call. It reads with pread and leaves the descriptor's offset alone.
class CFileBytes : public IArchiveBytes {
  public:
    explicit CFileBytes(int fd);  // not owned
    CFileBytes(const CFileBytes&) = delete;
    CFileBytes& operator=(const CFileBytes&) = delete;

    bool Read(uint8_t* out, size_t count) override;
    void Skip(uint64_t count) override;

  private:
    bool Fill();

    int m_fd;
    std::vector<uint8_t> m_buffer;
    uint64_t m_offset = 0;  // next byte to read
    uint64_t m_start = 0;   // file offsets the buffer holds: [m_start, m_end)
    uint64_t m_end = 0;
};

// Bytes held in memory, which must outlive the reader.
class CMemoryBytes : public IArchiveBytes {
  public:
    explicit CMemoryBytes(const std::vector<uint8_t>& bytes);
    CMemoryBytes(const uint8_t* data, size_t size);

    bool Read(uint8_t* out, size_t count) override;
    void Skip(uint64_t count) override;

  private:
    const uint8_t* m_data;
    size_t m_size;
    uint64_t m_offset = 0;
};

// Folders are separated by "/". libarchive turns RAR 4's "\" into "/", but a RAR 5 archive
// written on Windows by some tools carries "\" literally, and it still means a folder there.
void NormaliseRarSeparators(std::string& name);

// libarchive 3.6 passes over the encryption record of a RAR 5 file header without marking the
// entry, and hands out stored members' bytes as they are; it also takes a RAR 5 archive cut
// short after its signature for an empty one. So the block headers are walked once to learn
// which members are encrypted, in the order libarchive lists them, and whether the archive's
// end is there.
struct Rar5File {
    std::string name;  // as stored, with "/" between folders, for matching libarchive's entry
    bool encrypted = false;
    std::optional<uint32_t> crc;  // of the unpacked data; none when the header carries none or
                                  // the file is split across volumes
    bool splitBefore = false;     // continues a file from the previous volume
    bool splitAfter = false;      // goes on in the next volume
    bool directory = false;
    bool link = false;       // a symbolic or hard link, a junction or a copy of another file
    bool stored = false;     // its data is the file's bytes as they are
    uint64_t dataStart = 0;  // where its data area begins in the archive
    uint64_t dataSize = 0;
};
struct Rar5Layout {
    std::vector<Rar5File> files;  // one per file header, in archive order
    bool complete = false;        // the end-of-archive block was reached
};
// Reads from the archive's first byte, the signature.
Rar5Layout WalkRar5Headers(IArchiveBytes& archive);

// libarchive takes a RAR 4 file header that directly follows one of the same name for the next
// part of a file split across volumes, even when the header says it is not one, and hands it
// out as an entry without a name or bytes: the second of two members stored under one name
// would be lost. So RAR 4 block headers are walked too, to find each file header's block; such
// a member is then read on its own, from an archive made in memory of the signature, the main
// header and that member's block (Rar4MemberArchive).
struct Rar4File {
    uint64_t blockStart = 0;   // the file header's first byte
    uint64_t blockEnd = 0;     // one past its data
    bool splitBefore = false;  // a real continuation from the previous volume
    uint64_t unpackedSize = 0;
    std::optional<uint32_t> crc;  // of the unpacked data; none for a part of a split file
    bool splitAfter = false;      // goes on in the next volume
    std::string name = {};        // as UTF-8 (see DecodeRar4Name), with "/" between folders
    bool solid = false;           // its data goes on from the members before it
    bool directory = false;
    bool link = false;  // a symbolic link (its data is the link's target)
    bool encrypted = false;
    bool intact = false;     // the header matches its checksum (nothing after it is trusted if not)
    bool stored = false;     // its data is the file's bytes as they are
    uint64_t dataStart = 0;  // where its data begins (it ends at blockEnd)
};
struct Rar4Layout {
    std::vector<uint8_t> prefix;  // signature and main header, as stored
    std::vector<Rar4File> files;  // one per file header, in archive order
    bool solid = false;           // a file header says its data goes on from the one before
};
// Reads from the archive's first byte, the signature.
Rar4Layout WalkRar4Headers(IArchiveBytes& archive);

// The name of a RAR 4 file header (its FILE_NAME field) as UTF-8. Without a Unicode form
// (`unicode` false) the bytes are the name; with one, the field holds either the name in UTF-8
// or a narrow name, a zero byte and the Unicode name in RAR's packed encoding. Folders are
// separated by "/".
std::string DecodeRar4Name(const uint8_t* field, size_t size, bool unicode);

// The member's block alone, as an archive: the prefix, the block, and an end block. `archive`
// is read from its first byte. Empty when the layout has no main header, the block is longer
// than `maxBlockLength`, or its bytes cannot be read.
std::vector<uint8_t> Rar4MemberArchive(IArchiveBytes& archive, const Rar4Layout& layout,
                                       const Rar4File& file, uint64_t maxBlockLength);
