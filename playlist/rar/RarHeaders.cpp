/*
 * Steps through the block headers of RAR 4 and RAR 5 archives and records, for each file header,
 * its name, flags, checksum and the place of its data, without unpacking anything. Both walkers
 * pull bytes through IArchiveBytes, read one header into memory, parse it, then skip the data area
 * to reach the next. They keep their own count of the offset, because a reader does not tell its
 * position, so a reader must be fresh, at the signature, when it is handed over. Sizes come from
 * the archive itself, so they are checked or saturated before they are used to allocate, subtract
 * or move on. Rar4MemberArchive then uses the offsets found by the RAR 4 walk to cut one member
 * out, with a second fresh reader.
 */
#include "RarHeaders.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <utility>

namespace {

constexpr size_t kFileBufferSize = 64 * 1024;

// Stops at UINT64_MAX instead of wrapping: UINT64_MAX - 3 plus 10 gives UINT64_MAX, not 6. A
// damaged size thus moves a reader past the end, where the next Read fails, and not back to bytes
// already walked.
uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

// Little-endian, whatever the machine: bytes 78 56 34 12 give 0x12345678. Each byte is widened
// before its shift, as a byte promoted to int could overflow when shifted by 24.
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// --- RAR 5 ------------------------------------------------------------------------------------

constexpr uint8_t kRar5Signature[8] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
// The header size is read from the archive, so it is held to this limit before a buffer of that
// size is made.
constexpr uint64_t kRar5MaxHeaderSize = 2 * 1024 * 1024;
constexpr uint64_t kRar5FileHeader = 2;
constexpr uint64_t kRar5EndOfArchive = 5;
constexpr uint64_t kRar5CryptRecord = 1;
// Header flags of a file split across volumes: its CRC covers the whole file, not this part.
constexpr uint64_t kRar5SplitFlags = 0x0008 | 0x0010;

constexpr uint64_t kRar5RedirectionRecord = 5;
constexpr uint64_t kRar5SplitBefore = 0x0008;
constexpr uint64_t kRar5SplitAfter = 0x0010;

// What one header yields. For a block that is not a file header, only the type, the data size and
// the two split flags are filled in; the rest keep their defaults.
struct Rar5Block {
    uint64_t type = 0;
    uint64_t dataSize = 0;
    std::string name;
    bool encrypted = false;
    std::optional<uint32_t> crc;
    bool splitBefore = false;
    bool splitAfter = false;
    bool directory = false;
    bool link = false;
    bool stored = false;
};

// Reads a vint; `length` grows by the bytes it took.
bool ReadVInt(IArchiveBytes& in, uint64_t& value, uint64_t& length) {
    value = 0;
    // Seven bits a byte, lowest group first, with the top bit set while more follow: 0x96 0x01
    // gives 0x16 + (1 << 7) = 150 and adds 2 to the length. The shift reaches 63 at the tenth
    // byte; if that one still asks for more, the number is refused.
    for (int shift = 0; shift < 64; shift += 7) {
        uint8_t c = 0;
        if (!in.Read(&c, 1))
            return false;
        ++length;
        value |= static_cast<uint64_t>(c & 0x7F) << shift;
        if (!(c & 0x80))
            return true;
    }
    return false;
}

// Reads vints out of one header held in memory.
struct Cursor {
    // A reference, so the header must outlive the cursor and must not be resized meanwhile.
    const std::vector<uint8_t>& bytes;
    size_t at = 0;
    // Once false it stays false, so a caller may make several reads in a row and check once at the
    // end.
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
        // Compared with what is left, not added to the position, so that a huge count cannot wrap.
        // The position never passes the size, which keeps the subtraction sound.
        if (count > bytes.size() - at)
            ok = false;
        else
            at += static_cast<size_t>(count);
    }
};

bool ParseRar5Block(const std::vector<uint8_t>& header, Rar5Block& block) {
    Cursor in{header};
    block.type = in.VInt();
    const uint64_t flags = in.VInt();
    const bool split = (flags & kRar5SplitFlags) != 0;
    block.splitBefore = (flags & kRar5SplitBefore) != 0;
    block.splitAfter = (flags & kRar5SplitAfter) != 0;
    const uint64_t extraSize = (flags & 0x0001) ? in.VInt() : 0;
    block.dataSize = (flags & 0x0002) ? in.VInt() : 0;
    // The extra area is found later by subtracting its size from the header's, so a larger value
    // has to be refused here.
    if (!in.ok || extraSize > header.size())
        return false;
    if (block.type != kRar5FileHeader)
        return true;
    const uint64_t fileFlags = in.VInt();
    block.directory = (fileFlags & 0x0001) != 0;
    in.VInt();                            // unpacked size
    in.VInt();                            // attributes
    in.Skip(fileFlags & 0x0002 ? 4 : 0);  // mtime
    // The field is stepped over even when its value is not kept for a split file, as the fields
    // behind it would otherwise be read from the wrong place.
    if ((fileFlags & 0x0004) && in.at + 4 <= header.size()) {
        if (!split)
            block.crc = Le32(header.data() + in.at);
        in.Skip(4);
    } else if (fileFlags & 0x0004) {
        return false;
    }
    // Compression information: bits 7 to 9 are the method, 0 for stored data.
    block.stored = ((in.VInt() >> 7) & 0x7) == 0;
    in.VInt();  // host OS
    const uint64_t nameLength = in.VInt();
    const size_t nameStart = in.at;
    in.Skip(nameLength);
    if (!in.ok)
        return false;
    block.name.assign(header.begin() + static_cast<ptrdiff_t>(nameStart),
                      header.begin() + static_cast<ptrdiff_t>(in.at));
    NormaliseRarSeparators(block.name);
    // The extra area is the header's tail; each record is its size, then its type.
    Cursor extra{header, header.size() - static_cast<size_t>(extraSize)};
    // A record that cannot be read ends the loop but not the parse: the block is still good, with
    // the marks found so far. Each turn moves past at least the size field, so even records of
    // size 0 come to an end.
    while (extra.ok && extra.at < header.size()) {
        const uint64_t recordSize = extra.VInt();
        const size_t recordStart = extra.at;
        const uint64_t recordType = extra.VInt();
        if (!extra.ok)
            break;
        if (recordType == kRar5CryptRecord)
            block.encrypted = true;
        if (recordType == kRar5RedirectionRecord)
            block.link = true;
        // The record's size counts from its type field, so the step is taken from there and not
        // from after the type.
        extra.at = recordStart;
        extra.Skip(recordSize);
    }
    return true;
}

// --- RAR 4 ------------------------------------------------------------------------------------

constexpr uint8_t kRar4Signature[7] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
// Closes the one-member archive that Rar4MemberArchive puts together.
constexpr uint8_t kRar4EndBlock[7] = {0xC4, 0x3D, 0x7B, 0x00, 0x40, 0x07, 0x00};
constexpr uint8_t kRar4MainHeader = 0x73;
constexpr uint8_t kRar4FileHeader = 0x74;
constexpr uint8_t kRar4EndOfArchive = 0x7B;
constexpr uint16_t kRar4SplitBefore = 0x0001;
constexpr uint16_t kRar4SplitAfter = 0x0002;
constexpr uint16_t kRar4Password = 0x0004;
constexpr uint16_t kRar4Solid = 0x0010;
constexpr uint16_t kRar4DirectoryBits = 0x00E0;
constexpr uint16_t kRar4LargeFile = 0x0100;
constexpr uint16_t kRar4Unicode = 0x0200;
constexpr uint16_t kRar4LongBlock = 0x8000;
constexpr uint8_t kRar4Stored = 0x30;
// Host systems whose attributes are DOS's (a folder has 0x10) or Unix's mode.
constexpr uint8_t kRar4HostMsDos = 0;
constexpr uint8_t kRar4HostWin32 = 2;
constexpr uint8_t kRar4HostUnix = 3;

// Appends the UTF-8 form of a UTF-16 code unit sequence's code point.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        // For example 0x20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string Utf16ToUtf8(const std::vector<uint16_t>& wide) {
    std::string out;
    for (size_t i = 0; i < wide.size(); ++i) {
        uint32_t code = wide[i];
        // Joins a high and a low surrogate: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600. A surrogate without its partner becomes U+FFFD, since it has no valid UTF-8
        // form.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFD;  // half of a pair
        }
        // A zero unit ends the name, so the result never holds a zero byte.
        if (code == 0)
            break;
        AppendUtf8(out, code);
    }
    return out;
}

}  // namespace

CFileBytes::CFileBytes(int fd) : m_fd(fd), m_buffer(kFileBufferSize) {}

bool CFileBytes::Read(uint8_t* out, size_t count) {
    while (count > 0) {
        // The buffer is refilled only when the offset has left the range it holds, so a request
        // may be served in several pieces. On failure, part of the bytes may already be copied and
        // the offset moved.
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

void CFileBytes::Skip(uint64_t count) {
    // No system call is made here. Whether the new offset lies in the buffer, or in the file at
    // all, shows only at the next Read.
    m_offset = SaturatingAdd(m_offset, count);
}

bool CFileBytes::Fill() {
    // off_t is signed, so an offset saturated by Skip would turn negative in the cast below.
    if (m_fd < 0 || m_offset > static_cast<uint64_t>(INT64_MAX))
        return false;
    const ssize_t got = pread(m_fd, m_buffer.data(), m_buffer.size(), static_cast<off_t>(m_offset));
    // Zero is the end of the file. A short read is fine: the range is set from what came, and Read
    // asks again for the rest.
    if (got <= 0)
        return false;
    m_start = m_offset;
    m_end = m_offset + static_cast<uint64_t>(got);
    return true;
}

CMemoryBytes::CMemoryBytes(const std::vector<uint8_t>& bytes)
    : CMemoryBytes(bytes.data(), bytes.size()) {}

CMemoryBytes::CMemoryBytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

bool CMemoryBytes::Read(uint8_t* out, size_t count) {
    // Skip can leave the offset past the end, so that is tested first; the subtraction would
    // otherwise wrap and let the read through. A failed read copies nothing and does not move.
    if (m_offset > m_size || count > m_size - m_offset)
        return false;
    // An empty block of memory may have a null pointer, which memcpy must not be given even for
    // zero bytes.
    if (count)
        memcpy(out, m_data + m_offset, count);
    m_offset += count;
    return true;
}

void CMemoryBytes::Skip(uint64_t count) {
    m_offset = SaturatingAdd(m_offset, count);
}

void NormaliseRarSeparators(std::string& name) {
    // Replacing single bytes is sound in UTF-8, where the value of "\" never occurs inside a
    // longer character.
    std::replace(name.begin(), name.end(), '\\', '/');
}

Rar5Layout WalkRar5Headers(IArchiveBytes& in) {
    Rar5Layout layout;
    uint8_t signature[8];
    if (!in.Read(signature, 8) || memcmp(signature, kRar5Signature, 8) != 0)
        return layout;
    std::vector<uint8_t> header;
    uint64_t offset = 8;
    for (;;) {
        uint8_t crc[4];
        uint64_t size = 0;
        uint64_t sizeLength = 0;
        // A size of 0 would leave no room even for the block's type. Leaving the loop here keeps
        // `complete` false, which is how a caller tells a cut archive from one read to its end.
        if (!in.Read(crc, 4) || !ReadVInt(in, size, sizeLength) || size == 0 ||
            size > kRar5MaxHeaderSize)
            break;
        header.resize(static_cast<size_t>(size));
        if (!in.Read(header.data(), header.size()))
            break;
        Rar5Block block;
        if (!ParseRar5Block(header, block))
            break;
        // The header size counts neither the checksum nor the size field itself: a block at 8 with
        // a one-byte size field saying 13 has its data at 8 + 4 + 1 + 13 = 26.
        const uint64_t dataStart = SaturatingAdd(offset, 4 + sizeLength + size);
        if (block.type == kRar5FileHeader)
            layout.files.push_back({std::move(block.name), block.encrypted, block.crc,
                                    block.splitBefore, block.splitAfter, block.directory,
                                    block.link, block.stored, dataStart, block.dataSize});
        layout.complete = block.type == kRar5EndOfArchive;
        if (layout.complete)
            break;
        // Blocks of other types are not listed, but their data must be passed over all the same to
        // land on the next header.
        in.Skip(block.dataSize);
        offset = SaturatingAdd(dataStart, block.dataSize);
    }
    return layout;
}

Rar4Layout WalkRar4Headers(IArchiveBytes& in) {
    Rar4Layout layout;
    uint8_t signature[7];
    if (!in.Read(signature, 7) || memcmp(signature, kRar4Signature, 7) != 0)
        return layout;
    uint64_t offset = 7;
    for (;;) {
        // Room for the 7 bytes that start each block and the 4-byte data size that follows them
        // only when the long-block flag is set.
        uint8_t head[11] = {};
        if (!in.Read(head, 7))
            break;
        const uint8_t type = head[2];
        const uint16_t flags = static_cast<uint16_t>(head[3] | head[4] << 8);
        const uint16_t headSize = static_cast<uint16_t>(head[5] | head[6] << 8);
        // The header size includes these 7 bytes. This check, and the one for 11 below, keep the
        // size of `rest` from wrapping below zero.
        if (headSize < 7)
            break;
        uint64_t dataSize = 0;
        if (flags & kRar4LongBlock) {
            if (headSize < 11 || !in.Read(head + 7, 4))
                break;
            dataSize = Le32(head + 7);
        }
        const size_t readSoFar = (flags & kRar4LongBlock) ? 11 : 7;
        std::vector<uint8_t> rest(headSize - readSoFar);
        if (!in.Read(rest.data(), rest.size()))
            break;
        Rar4File file;
        if (type == kRar4FileHeader) {
            // HEAD_CRC is the low half of the CRC-32 of the header from HEAD_TYPE on.
            uLong crc = crc32(0L, head + 2, static_cast<uInt>(readSoFar - 2));
            // Goes on from the first part's CRC, as the header lies in two buffers. A mismatch
            // does not stop the walk; it only leaves `intact` false.
            crc = crc32(crc, rest.data(), static_cast<uInt>(rest.size()));
            file.intact = (crc & 0xFFFF) == static_cast<uLong>(head[0] | head[1] << 8);
        }
        // Offsets in `rest` start after the 11 bytes read first: host at 4, CRC at 5, method at
        // 14, name size at 15, attributes at 17. The name follows at 21, or at 29 when the two
        // high size halves stand between.
        if (type == kRar4FileHeader && rest.size() >= 21) {
            // After PACK_SIZE: UNP_SIZE (4), HOST_OS (1), FILE_CRC (4), then the rest of the 21
            // fixed bytes.
            file.unpackedSize = Le32(rest.data());
            if (!(flags & (kRar4SplitBefore | kRar4SplitAfter)))
                file.crc = Le32(rest.data() + 5);
        }
        // HIGH_PACK_SIZE and HIGH_UNP_SIZE follow the fixed fields.
        if (type == kRar4FileHeader && (flags & kRar4LargeFile) && rest.size() >= 21 + 4)
            dataSize |= static_cast<uint64_t>(Le32(rest.data() + 21)) << 32;
        if (type == kRar4FileHeader && (flags & kRar4LargeFile) && rest.size() >= 21 + 8)
            file.unpackedSize |= static_cast<uint64_t>(Le32(rest.data() + 25)) << 32;
        if (type == kRar4FileHeader && rest.size() >= 21) {
            const uint8_t host = rest[4];
            const uint16_t nameSize = static_cast<uint16_t>(rest[15] | rest[16] << 8);
            const uint32_t attributes = Le32(rest.data() + 17);
            const size_t nameAt = (flags & kRar4LargeFile) ? 29 : 21;
            // A name that would run past its header is left empty, and the member is still listed.
            if (nameAt + nameSize <= rest.size())
                file.name = DecodeRar4Name(rest.data() + nameAt, nameSize, flags & kRar4Unicode);
            file.solid = (flags & kRar4Solid) != 0;
            file.encrypted = (flags & kRar4Password) != 0;
            file.splitAfter = (flags & kRar4SplitAfter) != 0;
            // The host decides how the attributes are read: 0x10 marks a folder under DOS, but in
            // a Unix mode it is the group's write permission.
            const bool dosFolder =
                (host == kRar4HostMsDos || host == kRar4HostWin32) && (attributes & 0x10);
            // The top four bits of a Unix mode are the file type: 0x41ED, a folder with
            // permissions 755, gives 0x4000, and a symbolic link gives 0xA000.
            const bool unixFolder = host == kRar4HostUnix && (attributes & 0xF000) == 0x4000;
            // All three bits must be set; any other value in this field does not mean a folder.
            file.directory =
                (flags & kRar4DirectoryBits) == kRar4DirectoryBits || dosFolder || unixFolder;
            file.link = host == kRar4HostUnix && (attributes & 0xF000) == 0xA000;
            // The method alone is not enough: a part that holds fewer bytes than the whole file
            // does not count as stored.
            file.stored = rest[14] == kRar4Stored && dataSize == file.unpackedSize;
            file.dataStart = offset + headSize;
            layout.solid = layout.solid || file.solid;
        }
        // Only the first main header is taken. Its bytes are kept exactly as read, so the checksum
        // inside still matches them when Rar4MemberArchive reuses them.
        if (type == kRar4MainHeader && layout.prefix.empty()) {
            layout.prefix.assign(signature, signature + 7);
            layout.prefix.insert(layout.prefix.end(), head, head + readSoFar);
            layout.prefix.insert(layout.prefix.end(), rest.begin(), rest.end());
        }
        // A block that would end past 2^64 is damage; the sum is checked before it can wrap
        // round to a small, plausible offset.
        if (dataSize > UINT64_MAX - offset - headSize)
            break;
        const uint64_t end = offset + headSize + dataSize;
        // Done only now that the block's end is known not to wrap. A header too short for the
        // fixed fields is listed too, with little more than its extent, so that positions in
        // `files` keep matching the file headers.
        if (type == kRar4FileHeader) {
            file.blockStart = offset;
            file.blockEnd = end;
            file.splitBefore = (flags & kRar4SplitBefore) != 0;
            layout.files.push_back(file);
        }
        if (type == kRar4EndOfArchive)
            break;
        in.Skip(dataSize);
        offset = end;
    }
    return layout;
}

std::string DecodeRar4Name(const uint8_t* field, size_t size, bool unicode) {
    const uint8_t* end = field + size;
    const uint8_t* zero = std::find(field, end, 0);
    std::string name;
    if (!unicode || zero == end) {
        // No Unicode form, or one written as UTF-8 in place of the narrow name.
        name.assign(field, zero);
    } else {
        // The narrow name, a zero byte, then the packed form: a high byte, then groups of a
        // flag byte whose 2-bit codes (highest first) say how each next character is made:
        // 0 a low byte (high 0), 1 a low byte with the high byte, 2 both bytes, 3 a run of
        // characters taken from the narrow name, each plus a correction when the run's length
        // byte has its top bit set.
        const size_t narrowSize = static_cast<size_t>(zero - field);
        const uint8_t* in = zero + 1;
        std::vector<uint16_t> wide;
        // The limit is needed because runs expand: one length byte can stand for up to 127 + 2 =
        // 129 characters.
        const size_t most = 0x10000;  // a name field is shorter than 64 KB
        uint8_t high = in < end ? *in++ : 0;
        uint8_t flags = 0;
        int flagBits = 0;
        // With high byte 0x04, a flag byte 0x50 holds the codes 1, 1, 0, 0, so the bytes 30 31
        // after it become U+0430 and U+0431, and the input's end stops the loop.
        while (in < end && wide.size() < most) {
            if (flagBits == 0) {
                flags = *in++;
                flagBits = 8;
                if (in >= end)
                    break;
            }
            switch (flags >> 6) {
                case 0:
                    wide.push_back(*in++);
                    break;
                case 1:
                    wide.push_back(static_cast<uint16_t>(*in++ | high << 8));
                    break;
                case 2:
                    // Half a character is dropped, and moving to the end stops the outer loop,
                    // which this break alone would not do.
                    if (end - in < 2) {
                        in = end;
                        break;
                    }
                    wide.push_back(static_cast<uint16_t>(in[0] | in[1] << 8));
                    in += 2;
                    break;
                default: {
                    const uint8_t length = *in++;
                    uint8_t correction = 0;
                    if (length & 0x80) {
                        if (in >= end)
                            break;
                        correction = *in++;
                    }
                    // A length byte of 0x83 means 3 + 2 = 5 characters, with a correction byte
                    // before them.
                    for (int count = (length & 0x7F) + 2; count > 0 && wide.size() < most;
                         --count) {
                        // The narrow name is read at the index of the character being made, so the
                        // two forms run in step. Past its end 0 is used.
                        const size_t at = wide.size();
                        const uint8_t narrow = at < narrowSize ? field[at] : 0;
                        // The sum stays within one byte before the high byte is joined on: narrow
                        // 0x10, correction 0x25 and high 0x04 give 0x0435. Without a correction
                        // the narrow byte stands as it is.
                        wide.push_back(
                            length & 0x80
                                ? static_cast<uint16_t>(((narrow + correction) & 0xFF) | high << 8)
                                : narrow);
                    }
                    break;
                }
            }
            // Brings the next code to the top two bits; after four codes a new flag byte is read.
            flags = static_cast<uint8_t>(flags << 2);
            flagBits -= 2;
        }
        name = Utf16ToUtf8(wide);
    }
    NormaliseRarSeparators(name);
    return name;
}

std::vector<uint8_t> Rar4MemberArchive(IArchiveBytes& in, const Rar4Layout& layout,
                                       const Rar4File& file, uint64_t maxBlockLength) {
    std::vector<uint8_t> archive;
    // Does not wrap for a file taken from WalkRar4Headers, where the end is never before the
    // start. The limit is tested before memory is taken for the block.
    const uint64_t length = file.blockEnd - file.blockStart;
    if (layout.prefix.empty() || length > maxBlockLength)
        return archive;
    archive = layout.prefix;
    const size_t at = archive.size();
    archive.resize(at + static_cast<size_t>(length));
    // Skip counts from the reader's present place, so this is right only for a reader still at the
    // archive's first byte.
    in.Skip(file.blockStart);
    // Returns an empty vector, not the half-filled one, so that a caller need only test for
    // emptiness.
    if (!in.Read(archive.data() + at, static_cast<size_t>(length)))
        return {};
    archive.insert(archive.end(), std::begin(kRar4EndBlock), std::end(kRar4EndBlock));
    return archive;
}
