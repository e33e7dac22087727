#include "RarReader.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

const char* const TEXT_RAR_CRC_ERROR = "CRC error";
const char* const TEXT_RAR_MEMBER_TOO_LARGE = "Member is too large";

namespace {

// Members are extracted in pieces of this size, so memory follows the bytes actually read and
// not the size a header claims.
constexpr size_t kReadChunk = 64 * 1024;
// At most this much is reserved up front on the word of a header.
constexpr int64_t kMaxReserve = 16 * 1024 * 1024;
// No .syx image comes near this (a bank is 830 KB), yet a small compressed member can unpack to
// gigabytes: a member declared or found to be larger is refused.
constexpr int64_t kMaxMemberSize = 64 * 1024 * 1024;

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

// A file descriptor that is closed with its owner.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    int Get() const { return m_fd; }
    void Reset() {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }

  private:
    int m_fd = -1;
};

// Opens `path` for reading only when it is a regular file: libarchive would wait for ever in
// its open on a FIFO named *.rar. The check is made on the descriptor that is then read, so the
// file cannot be swapped for something else in between.
UniqueFd OpenRegularFile(const std::string& path) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat info;
    if (fd.Get() < 0 || fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    const int flags = fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return {};
    return fd;
}

// The CRC-32 of ZIP, RAR and PNG, as zlib computes it (several bytes at a time), in pieces
// that its length type holds.
uint32_t Crc32(const std::vector<uint8_t>& bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    for (size_t at = 0; at < bytes.size();) {
        const uInt piece = static_cast<uInt>(std::min<size_t>(bytes.size() - at, 1u << 30));
        crc = crc32(crc, bytes.data() + at, piece);
        at += piece;
    }
    return static_cast<uint32_t>(crc);
}

// Reads an open file front to back through one buffer, so that stepping over a small member's
// data costs no system call. It reads with pread and leaves the descriptor's offset alone.
class ForwardReader {
  public:
    explicit ForwardReader(int fd) : m_fd(fd), m_buffer(kBufferSize) {}
    ForwardReader(const ForwardReader&) = delete;
    ForwardReader& operator=(const ForwardReader&) = delete;

    bool Read(uint8_t* out, size_t count) {
        while (count > 0) {
            if ((m_offset < m_start || m_offset >= m_end) && !Fill())
                return false;
            const size_t at = static_cast<size_t>(m_offset - m_start);
            const size_t take = std::min(count, static_cast<size_t>(m_end - m_offset));
            memcpy(out, m_buffer.data() + at, take);
            out += take;
            count -= take;
            m_offset += take;
        }
        return true;
    }
    void Skip(uint64_t count) {
        m_offset = count > UINT64_MAX - m_offset ? UINT64_MAX : m_offset + count;
    }

  private:
    static constexpr size_t kBufferSize = 64 * 1024;

    bool Fill() {
        if (m_fd < 0 || m_offset > static_cast<uint64_t>(INT64_MAX))
            return false;
        const ssize_t got =
            pread(m_fd, m_buffer.data(), m_buffer.size(), static_cast<off_t>(m_offset));
        if (got <= 0)
            return false;
        m_start = m_offset;
        m_end = m_offset + static_cast<uint64_t>(got);
        return true;
    }

    int m_fd;  // not owned
    std::vector<uint8_t> m_buffer;
    uint64_t m_offset = 0;  // next byte to read
    uint64_t m_start = 0;   // file offsets the buffer holds: [m_start, m_end)
    uint64_t m_end = 0;
};

// libarchive turns RAR 4's UTF-16 names into the character set of the current LC_CTYPE and
// drops them when that is plain ASCII (the "C" locale). The program's strings are UTF-8, so the
// reader runs libarchive's calls under a UTF-8 LC_CTYPE, for this thread only.
class ScopedUtf8Ctype {
  public:
    ScopedUtf8Ctype() : m_previous(Utf8() ? uselocale(Utf8()) : nullptr) {}
    ~ScopedUtf8Ctype() {
        if (m_previous)
            uselocale(m_previous);
    }
    ScopedUtf8Ctype(const ScopedUtf8Ctype&) = delete;
    ScopedUtf8Ctype& operator=(const ScopedUtf8Ctype&) = delete;

  private:
    static locale_t Utf8() {
        struct Free {
            void operator()(locale_t l) const { freelocale(l); }
        };
        static const std::unique_ptr<std::remove_pointer_t<locale_t>, Free> utf8(
            newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr)));
        return utf8.get();
    }
    locale_t m_previous;
};

// Folders are separated by "/". libarchive turns RAR 4's "\" into "/", but a RAR 5 archive
// written on Windows by some tools carries "\" literally, and it still means a folder there.
void NormaliseSeparators(std::string& name) {
    std::replace(name.begin(), name.end(), '\\', '/');
}

// The name as UTF-8 (the raw form when libarchive cannot convert it).
std::string EntryName(archive_entry* entry) {
    const char* name = archive_entry_pathname_utf8(entry);
    if (!name)
        name = archive_entry_pathname(entry);
    std::string result = name ? name : "";
    NormaliseSeparators(result);
    return result;
}

// libarchive 3.6 passes over the encryption record of a RAR 5 file header without marking the
// entry, and hands out stored members' bytes as they are; it also takes a RAR 5 archive cut
// short after its signature for an empty one. So the block headers are walked once here to
// learn which members are encrypted, in the order libarchive lists them, and whether the
// archive's end is there.
class Rar5HeaderScan {
  public:
    struct File {
        std::string name;  // as stored, for matching libarchive's entry
        bool encrypted = false;
        std::optional<uint32_t> crc;  // of the unpacked data, when the header carries one
    };
    struct Layout {
        std::vector<File> files;  // one per file header, in archive order
        bool complete = false;    // the end-of-archive block was reached
    };

    // Stops quietly at anything it cannot parse.
    static Layout Scan(int fd) {
        Layout layout;
        ForwardReader in(fd);
        static const uint8_t kSignature[8] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
        uint8_t signature[8];
        if (!in.Read(signature, 8) || memcmp(signature, kSignature, 8) != 0)
            return layout;
        std::vector<uint8_t> header;
        for (;;) {
            uint8_t crc[4];
            uint64_t size = 0;
            if (!in.Read(crc, 4) || !ReadVInt(in, size) || size == 0 || size > kMaxHeaderSize)
                break;
            header.resize(static_cast<size_t>(size));
            if (!in.Read(header.data(), header.size()))
                break;
            Block block;
            if (!ParseBlock(header, block))
                break;
            if (block.type == kFileHeader)
                layout.files.push_back({std::move(block.name), block.encrypted, block.crc});
            layout.complete = block.type == kEndOfArchive;
            if (layout.complete)
                break;
            in.Skip(block.dataSize);
        }
        return layout;
    }

  private:
    static constexpr uint64_t kMaxHeaderSize = 2 * 1024 * 1024;
    static constexpr uint64_t kFileHeader = 2;
    static constexpr uint64_t kEndOfArchive = 5;
    static constexpr uint64_t kCryptRecord = 1;
    // Header flags of a file split across volumes: its CRC covers the whole file, not this part.
    static constexpr uint64_t kSplitFlags = 0x0008 | 0x0010;

    struct Block {
        uint64_t type = 0;
        uint64_t dataSize = 0;
        std::string name;
        bool encrypted = false;
        std::optional<uint32_t> crc;
    };

    static bool ReadVInt(ForwardReader& in, uint64_t& value) {
        value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            uint8_t c = 0;
            if (!in.Read(&c, 1))
                return false;
            value |= static_cast<uint64_t>(c & 0x7F) << shift;
            if (!(c & 0x80))
                return true;
        }
        return false;
    }

    // Reads vints out of one header held in memory.
    struct Cursor {
        const std::vector<uint8_t>& bytes;
        size_t at = 0;
        bool ok = true;
        uint64_t VInt() {
            uint64_t value = 0;
            for (int shift = 0; shift < 64 && at < bytes.size(); shift += 7) {
                const uint8_t b = bytes[at++];
                value |= static_cast<uint64_t>(b & 0x7F) << shift;
                if (!(b & 0x80))
                    return value;
            }
            ok = false;
            return 0;
        }
        void Skip(uint64_t count) {
            if (count > bytes.size() - at)
                ok = false;
            else
                at += static_cast<size_t>(count);
        }
    };

    static bool ParseBlock(const std::vector<uint8_t>& header, Block& block) {
        Cursor in{header};
        block.type = in.VInt();
        const uint64_t flags = in.VInt();
        const bool split = (flags & kSplitFlags) != 0;
        const uint64_t extraSize = (flags & 0x0001) ? in.VInt() : 0;
        block.dataSize = (flags & 0x0002) ? in.VInt() : 0;
        if (!in.ok || extraSize > header.size())
            return false;
        if (block.type != kFileHeader)
            return true;
        const uint64_t fileFlags = in.VInt();
        in.VInt();                            // unpacked size
        in.VInt();                            // attributes
        in.Skip(fileFlags & 0x0002 ? 4 : 0);  // mtime
        if ((fileFlags & 0x0004) && in.at + 4 <= header.size()) {
            const uint8_t* crc = header.data() + in.at;
            if (!split)
                block.crc = static_cast<uint32_t>(crc[0]) | static_cast<uint32_t>(crc[1]) << 8 |
                            static_cast<uint32_t>(crc[2]) << 16 |
                            static_cast<uint32_t>(crc[3]) << 24;
            in.Skip(4);
        } else if (fileFlags & 0x0004) {
            return false;
        }
        in.VInt();  // compression
        in.VInt();  // host OS
        const uint64_t nameLength = in.VInt();
        const size_t nameStart = in.at;
        in.Skip(nameLength);
        if (!in.ok)
            return false;
        block.name.assign(header.begin() + static_cast<ptrdiff_t>(nameStart),
                          header.begin() + static_cast<ptrdiff_t>(in.at));
        NormaliseSeparators(block.name);
        // The extra area is the header's tail; each record is its size, then its type.
        Cursor extra{header, header.size() - static_cast<size_t>(extraSize)};
        while (extra.ok && extra.at < header.size()) {
            const uint64_t recordSize = extra.VInt();
            const size_t recordStart = extra.at;
            const uint64_t recordType = extra.VInt();
            if (!extra.ok)
                break;
            if (recordType == kCryptRecord)
                block.encrypted = true;
            extra.at = recordStart;
            extra.Skip(recordSize);
        }
        return true;
    }
};

// libarchive takes a RAR 4 file header that directly follows one of the same name for the next
// part of a file split across volumes, even when the header says it is not one, and hands it out
// as an entry without a name or bytes: the second of two members stored under one name would be
// lost. So RAR 4 block headers are walked here too, to find each file header's block; such a
// member is then read on its own, from an archive made in memory of the signature, the main
// header and that member's block.
class Rar4HeaderScan {
  public:
    struct File {
        uint64_t blockStart = 0;   // the file header's first byte
        uint64_t blockEnd = 0;     // one past its data
        bool splitBefore = false;  // a real continuation from the previous volume
        uint64_t unpackedSize = 0;
        std::optional<uint32_t> crc;  // of the unpacked data; none for a part of a split file
    };
    struct Layout {
        std::vector<uint8_t> prefix;  // signature and main header, as stored
        std::vector<File> files;      // one per file header, in archive order
    };

    // Stops quietly at anything it cannot parse.
    static Layout Scan(int fd) {
        Layout layout;
        ForwardReader in(fd);
        uint8_t signature[7];
        if (!in.Read(signature, 7) || memcmp(signature, kSignature, 7) != 0)
            return layout;
        uint64_t offset = 7;
        for (;;) {
            uint8_t head[11] = {};
            if (!in.Read(head, 7))
                break;
            const uint8_t type = head[2];
            const uint16_t flags = static_cast<uint16_t>(head[3] | head[4] << 8);
            const uint16_t headSize = static_cast<uint16_t>(head[5] | head[6] << 8);
            if (headSize < 7)
                break;
            uint64_t dataSize = 0;
            if (flags & kLongBlock) {
                if (headSize < 11 || !in.Read(head + 7, 4))
                    break;
                dataSize = static_cast<uint64_t>(head[7]) | static_cast<uint64_t>(head[8]) << 8 |
                           static_cast<uint64_t>(head[9]) << 16 |
                           static_cast<uint64_t>(head[10]) << 24;
            }
            const size_t readSoFar = (flags & kLongBlock) ? 11 : 7;
            std::vector<uint8_t> rest(headSize - readSoFar);
            if (!in.Read(rest.data(), rest.size()))
                break;
            File file;
            if (type == kFileHeader && rest.size() >= 21) {
                // After PACK_SIZE: UNP_SIZE (4), HOST_OS (1), FILE_CRC (4), then the rest of
                // the 21 fixed bytes.
                file.unpackedSize = Le32(rest.data());
                if (!(flags & (kSplitBefore | kSplitAfter)))
                    file.crc = Le32(rest.data() + 5);
            }
            // HIGH_PACK_SIZE and HIGH_UNP_SIZE follow the fixed fields.
            if (type == kFileHeader && (flags & kLargeFile) && rest.size() >= 21 + 4)
                dataSize |= static_cast<uint64_t>(Le32(rest.data() + 21)) << 32;
            if (type == kFileHeader && (flags & kLargeFile) && rest.size() >= 21 + 8)
                file.unpackedSize |= static_cast<uint64_t>(Le32(rest.data() + 25)) << 32;
            if (type == kMainHeader && layout.prefix.empty()) {
                layout.prefix.assign(signature, signature + 7);
                layout.prefix.insert(layout.prefix.end(), head, head + readSoFar);
                layout.prefix.insert(layout.prefix.end(), rest.begin(), rest.end());
            }
            const uint64_t end = offset + headSize + dataSize;
            if (end < offset)
                break;
            if (type == kFileHeader) {
                file.blockStart = offset;
                file.blockEnd = end;
                file.splitBefore = (flags & kSplitBefore) != 0;
                layout.files.push_back(file);
            }
            if (type == kEndOfArchive)
                break;
            in.Skip(dataSize);
            offset = end;
        }
        return layout;
    }

    // The member's block alone, as an archive: the prefix, the block, and an end block.
    static std::vector<uint8_t> MemberArchive(int fd, const Layout& layout, const File& file) {
        std::vector<uint8_t> archive;
        const uint64_t length = file.blockEnd - file.blockStart;
        if (layout.prefix.empty() || length > static_cast<uint64_t>(kMaxMemberSize))
            return archive;
        archive = layout.prefix;
        const size_t at = archive.size();
        archive.resize(at + static_cast<size_t>(length));
        ForwardReader in(fd);
        in.Skip(file.blockStart);
        if (!in.Read(archive.data() + at, static_cast<size_t>(length)))
            return {};
        archive.insert(archive.end(), std::begin(kEndBlock), std::end(kEndBlock));
        return archive;
    }

  private:
    static uint32_t Le32(const uint8_t* p) {
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    }

    static constexpr uint8_t kSignature[7] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
    static constexpr uint8_t kEndBlock[7] = {0xC4, 0x3D, 0x7B, 0x00, 0x40, 0x07, 0x00};
    static constexpr uint8_t kMainHeader = 0x73;
    static constexpr uint8_t kFileHeader = 0x74;
    static constexpr uint8_t kEndOfArchive = 0x7B;
    static constexpr uint16_t kSplitBefore = 0x0001;
    static constexpr uint16_t kSplitAfter = 0x0002;
    static constexpr uint16_t kLargeFile = 0x0100;
    static constexpr uint16_t kLongBlock = 0x8000;
};

class CLibarchiveRarReader : public IRarReader {
  public:
    bool Open(const std::string& path) override {
        Close();
        ScopedUtf8Ctype utf8;
        UniqueFd fd = OpenRegularFile(path);
        if (fd.Get() < 0)
            return false;
        ArchivePtr reader(archive_read_new());
        if (!reader)
            return false;
        // Only RAR: anything else, even an archive libarchive could read, is refused here.
        if (archive_read_support_format_rar(reader.get()) != ARCHIVE_OK ||
            archive_read_support_format_rar5(reader.get()) != ARCHIVE_OK ||
            archive_read_open_fd(reader.get(), fd.Get(), kReadChunk) != ARCHIVE_OK)
            return false;
        // libarchive reads the descriptor but leaves closing it to its owner.
        m_fd = std::move(fd);
        m_archive = std::move(reader);
        // The first header is read now: an archive whose start is damaged cannot be opened.
        const int first = archive_read_next_header(m_archive.get(), &m_entry);
        const bool rar5 = archive_format(m_archive.get()) == ARCHIVE_FORMAT_RAR_V5;
        if (first == ARCHIVE_EOF) {
            // An empty archive, or a RAR 5 archive that ends after its signature.
            if (rar5 && !Rar5HeaderScan::Scan(m_fd.Get()).complete) {
                Close();
                return false;
            }
            m_state = State::Ended;
            return true;
        }
        if (first != ARCHIVE_OK && first != ARCHIVE_WARN) {
            Close();
            return false;
        }
        if (rar5)
            m_rar5Files = Rar5HeaderScan::Scan(m_fd.Get()).files;
        else
            m_rar4 = Rar4HeaderScan::Scan(m_fd.Get());
        m_state = State::FirstPending;
        m_entryIndex = 0;
        return true;
    }

    bool ReadHeader(std::string& name) override {
        name.clear();
        ScopedUtf8Ctype utf8;
        switch (m_state) {
            case State::Closed:
            case State::Ended:
                return false;
            case State::FirstPending:
                m_state = State::OnEntry;
                break;
            case State::OnEntry: {
                const int result = archive_read_next_header(m_archive.get(), &m_entry);
                if (result != ARCHIVE_OK && result != ARCHIVE_WARN) {
                    m_state = State::Ended;
                    m_entry = nullptr;
                    m_name.clear();
                    return false;
                }
                ++m_entryIndex;
                break;
            }
        }
        const std::string previous = std::move(m_name);
        m_name = EntryName(m_entry);
        m_swallowed = m_name.empty() && !previous.empty() && IsSwallowedRar4Member();
        if (m_swallowed)
            m_name = previous;  // libarchive took it for the previous member's next part
        name = m_name;
        return true;
    }

    bool Extract(std::vector<uint8_t>& bytes) override {
        bytes.clear();
        m_extractError.clear();
        if (m_state != State::OnEntry || !m_entry || IsEncrypted())
            return false;
        if (m_swallowed)
            return ExtractSwallowedRar4Member(bytes) && MatchesStoredCrc(bytes);
        // A size no image can have is refused before anything is read, so the reader can still
        // move on to the next member.
        if (archive_entry_size_is_set(m_entry) && archive_entry_size(m_entry) > kMaxMemberSize) {
            m_extractError = TEXT_RAR_MEMBER_TOO_LARGE;
            return false;
        }
        if (!ReadData(m_archive.get(), m_entry, bytes)) {
            // A failed read may leave the reader anywhere: nothing after it is trusted.
            bytes.clear();
            bytes.shrink_to_fit();
            m_state = State::Ended;
            return false;
        }
        return MatchesStoredCrc(bytes);
    }

    std::string ExtractError() const override { return m_extractError; }

    void Skip() override {
        if (m_state != State::OnEntry)
            return;
        if (archive_read_data_skip(m_archive.get()) != ARCHIVE_OK)
            m_state = State::Ended;
    }

    void Close() override {
        m_archive.reset();
        m_fd.Reset();
        m_entry = nullptr;
        m_state = State::Closed;
        m_rar5Files.clear();
        m_rar4 = {};
        m_extractError.clear();
        m_name.clear();
        m_entryIndex = 0;
        m_swallowed = false;
    }

  private:
    enum class State { Closed, FirstPending, OnEntry, Ended };

    bool IsSwallowedRar4Member() const {
        return m_entryIndex < m_rar4.files.size() && !m_rar4.files[m_entryIndex].splitBefore;
    }

    // Reads the member whose header libarchive swallowed from an archive of its own block.
    bool ExtractSwallowedRar4Member(std::vector<uint8_t>& bytes) {
        const std::vector<uint8_t> single =
            Rar4HeaderScan::MemberArchive(m_fd.Get(), m_rar4, m_rar4.files[m_entryIndex]);
        ArchivePtr reader(archive_read_new());
        archive_entry* entry = nullptr;
        const bool read =
            !single.empty() && reader &&
            archive_read_support_format_rar(reader.get()) == ARCHIVE_OK &&
            archive_read_open_memory(reader.get(), single.data(), single.size()) == ARCHIVE_OK &&
            archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK &&
            !archive_entry_is_encrypted(entry) &&
            !(archive_entry_size_is_set(entry) && archive_entry_size(entry) > kMaxMemberSize) &&
            ReadData(reader.get(), entry, bytes);
        if (!read) {
            bytes.clear();
            bytes.shrink_to_fit();
        }
        return read;
    }

    // Appends the member's blocks as libarchive decodes them, without an intermediate copy.
    static bool ReadData(archive* source, archive_entry* entry, std::vector<uint8_t>& bytes) {
        const int64_t declared = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
        try {
            if (declared > 0)
                bytes.reserve(static_cast<size_t>(std::min(declared, kMaxReserve)));
            for (;;) {
                const void* block = nullptr;
                size_t size = 0;
                la_int64_t offset = 0;
                const int result = archive_read_data_block(source, &block, &size, &offset);
                if (result == ARCHIVE_EOF)
                    return true;
                if (result != ARCHIVE_OK || offset < 0)
                    return false;
                const uint64_t at = static_cast<uint64_t>(offset);
                // Blocks come in order; a gap (a hole) is zeros, but never past the size the
                // header gave, so a crafted offset cannot make us fill gigabytes.
                if (at < bytes.size() ||
                    (at > bytes.size() && (declared < 0 || at > static_cast<uint64_t>(declared))))
                    return false;
                if (at + size > static_cast<uint64_t>(kMaxMemberSize))
                    return false;
                bytes.resize(static_cast<size_t>(at));
                const uint8_t* first = static_cast<const uint8_t*>(block);
                if (size)
                    bytes.insert(bytes.end(), first, first + size);
            }
        } catch (const std::bad_alloc&) {
            return false;
        } catch (const std::length_error&) {
            return false;
        }
    }

    // The CRC-32 the member's header gives for its unpacked data. libarchive 3.6 hands out a
    // stored member's bytes without looking at it, so a flipped byte would go to the device.
    std::optional<uint32_t> StoredCrc(size_t unpackedSize) const {
        if (m_entryIndex < m_rar5Files.size()) {
            const Rar5HeaderScan::File& file = m_rar5Files[m_entryIndex];
            return file.name == m_name ? file.crc : std::nullopt;
        }
        if (m_entryIndex < m_rar4.files.size()) {
            // Names are not kept from the RAR 4 walk: the size tells that it is the same member.
            const Rar4HeaderScan::File& file = m_rar4.files[m_entryIndex];
            return file.unpackedSize == unpackedSize ? file.crc : std::nullopt;
        }
        return std::nullopt;
    }

    // False, with the error set, when the bytes do not match the member's stored CRC. The data
    // was read whole, so the next header can still be read.
    bool MatchesStoredCrc(std::vector<uint8_t>& bytes) {
        const std::optional<uint32_t> stored = StoredCrc(bytes.size());
        if (!stored || Crc32(bytes) == *stored)
            return true;
        bytes.clear();
        bytes.shrink_to_fit();
        m_extractError = TEXT_RAR_CRC_ERROR;
        return false;
    }

    bool IsEncrypted() const {
        if (archive_entry_is_encrypted(m_entry))
            return true;
        return m_entryIndex < m_rar5Files.size() && m_rar5Files[m_entryIndex].encrypted &&
               m_rar5Files[m_entryIndex].name == m_name;
    }

    UniqueFd m_fd;                     // the archive file; outlives m_archive, which reads it
    ArchivePtr m_archive;              // declared after m_fd, so it is freed first
    archive_entry* m_entry = nullptr;  // owned by m_archive, valid until the next header
    State m_state = State::Closed;
    std::vector<Rar5HeaderScan::File> m_rar5Files;
    Rar4HeaderScan::Layout m_rar4;
    std::string m_name;  // of the member whose header was read last
    size_t m_entryIndex = 0;
    bool m_swallowed = false;  // the entry is a RAR 4 member libarchive merged into the last
    std::string m_extractError;
};

}  // namespace

std::unique_ptr<IRarReader> MakeRarReader() {
    return std::make_unique<CLibarchiveRarReader>();
}
