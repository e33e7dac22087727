#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ByteWriter.h"

// Writers of small RAR 4 and RAR 5 archives whose members are stored (not compressed), after the
// layouts RARLAB publishes (technote.txt for RAR 2.9/4, "RAR 5.0 archive format"). No tool on
// the build machine writes RAR, and stored members keep each archive a few lines of bytes.
namespace fixture {

// What a member that is no regular file points at.
enum class RarLink { None, Symbolic, Hard, Copy };

struct RarMember {
    std::string name;  // folders separated by "/"; the RAR 4 writer stores "\" as Windows does
    std::vector<uint8_t> data = {};
    bool directory = false;
    bool encrypted = false;      // flagged as encrypted; the bytes stay plain
    bool damagedHeader = false;  // the header's checksum does not match it
    std::optional<uint64_t> declaredSize = std::nullopt;  // an unpacked size other than the data's
    bool splitBefore = false;      // flagged as going on from the previous volume
    bool splitAfter = false;       // flagged as going on in the next volume
    bool damagedData = false;      // compressed (not stored), with data no decoder can unpack
    RarLink link = RarLink::None;  // a link to the member named `data` (RAR 4: symbolic only)
};

namespace detail {

// DOS date and time of 2020-01-01 00:00, the stamp every fixture member carries.
constexpr uint32_t kDosTime = ((2020u - 1980u) << 25) | (1u << 21) | (1u << 16);
constexpr uint32_t kUnixTime = 1577836800u;

inline const std::vector<uint8_t> kNoData;

// Bytes that stand where a member's compressed data should: they cannot be unpacked.
inline std::vector<uint8_t> Undecodable(size_t size) {
    std::vector<uint8_t> bytes(size);
    uint32_t state = 12345;
    for (uint8_t& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<uint8_t>(state >> 16);
    }
    return bytes;
}

inline std::string WindowsName(std::string name) {
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

// RAR 4 keeps a name in the OEM code page; a name with other characters also carries a Unicode
// form after a zero byte. Its packed encoding is written in its plainest mode: a high byte of
// 0, then a flag byte of four 2-bit codes per four characters, code 2 meaning "two bytes follow,
// low first". Only characters of the Basic Multilingual Plane are needed here.
inline std::string Rar4NameField(const std::string& utf8, bool& unicode) {
    std::vector<uint16_t> wide;
    std::string oem;
    for (size_t i = 0; i < utf8.size();) {
        const uint8_t c = static_cast<uint8_t>(utf8[i]);
        uint32_t code = c;
        size_t length = 1;
        if (c >= 0xE0 && i + 2 < utf8.size()) {
            code = ((c & 0x0Fu) << 12) | ((utf8[i + 1] & 0x3Fu) << 6) | (utf8[i + 2] & 0x3Fu);
            length = 3;
        } else if (c >= 0xC0 && i + 1 < utf8.size()) {
            code = ((c & 0x1Fu) << 6) | (utf8[i + 1] & 0x3Fu);
            length = 2;
        }
        wide.push_back(static_cast<uint16_t>(code));
        oem.push_back(code < 0x80 ? static_cast<char>(code) : '_');
        i += length;
    }
    unicode = oem.size() != utf8.size() || oem != utf8;
    if (!unicode)
        return oem;
    std::string field = oem;
    field.push_back('\0');
    field.push_back('\0');  // high byte
    for (size_t i = 0; i < wide.size(); i += 4) {
        const size_t group = std::min<size_t>(4, wide.size() - i);
        uint8_t flags = 0;
        for (size_t k = 0; k < group; ++k)
            flags |= 2 << (6 - 2 * k);
        field.push_back(static_cast<char>(flags));
        for (size_t k = 0; k < group; ++k) {
            field.push_back(static_cast<char>(wide[i + k] & 0xFF));
            field.push_back(static_cast<char>(wide[i + k] >> 8));
        }
    }
    return field;
}

// A RAR 4 block: HEAD_CRC (low 16 bits of the CRC-32 of the rest), then `rest` (HEAD_TYPE on).
inline void AppendRar4Block(ByteWriter& out, const std::vector<uint8_t>& rest, bool damage) {
    uint16_t crc = static_cast<uint16_t>(Crc32(rest) & 0xFFFF);
    if (damage)
        crc ^= 0x5A5A;
    out.U16(crc).Bytes(rest);
}

// A RAR 5 block: CRC-32 of the header size field and the header, the size, the header.
inline void AppendRar5Block(ByteWriter& out, const std::vector<uint8_t>& header, bool damage) {
    ByteWriter sized;
    sized.VInt(header.size()).Bytes(header);
    uint32_t crc = Crc32(sized.Data());
    if (damage)
        crc ^= 0x5A5A5A5Au;
    out.U32(crc).Bytes(sized.Data());
}

}  // namespace detail

// A RAR 4 archive. `solid` flags it as WinRAR flags a solid archive: 0x0008 in the main header,
// 0x0010 on every file header after the first (the members are stored all the same).
inline std::vector<uint8_t> BuildRar4Archive(const std::vector<RarMember>& members, bool solid) {
    ByteWriter out;
    out.Text(std::string("Rar!\x1a\x07\x00", 7));

    ByteWriter main;  // main archive header: two reserved fields
    main.U8(0x73).U16(solid ? 0x0008 : 0).U16(13).U16(0).U32(0);
    detail::AppendRar4Block(out, main.Data(), false);

    bool first = true;
    for (const RarMember& member : members) {
        bool unicode = false;
        const std::string name = detail::Rar4NameField(detail::WindowsName(member.name), unicode);
        const bool symbolic = member.link != RarLink::None;
        const std::vector<uint8_t> data = member.directory ? detail::kNoData
                                          : member.damagedData
                                              ? detail::Undecodable(member.data.size() / 2 + 64)
                                              : member.data;
        uint16_t flags = 0x8000;  // a data area follows the header
        if (member.directory)
            flags |= 0x00E0;  // "dictionary" bits all set: a folder
        if (member.encrypted)
            flags |= 0x0004 | 0x0400;  // password, and the salt it needs
        if (unicode)
            flags |= 0x0200;  // the name has a Unicode form
        if (member.splitBefore)
            flags |= 0x0001;
        if (member.splitAfter)
            flags |= 0x0002;
        if (solid && !first)
            flags |= 0x0010;
        first = false;
        const uint16_t headSize =
            static_cast<uint16_t>(32 + name.size() + (member.encrypted ? 8 : 0));
        const std::vector<uint8_t>& unpacked = member.damagedData ? member.data : data;
        ByteWriter head;
        head.U8(0x74).U16(flags).U16(headSize);
        head.U32(static_cast<uint32_t>(data.size()));  // PACK_SIZE
        head.U32(static_cast<uint32_t>(member.declaredSize.value_or(unpacked.size())));  // UNP_SIZE
        head.U8(symbolic ? 3 : 2);  // HOST_OS: Unix for a link, else Win32
        head.U32(Crc32(unpacked));  // FILE_CRC
        head.U32(detail::kDosTime);
        head.U8(29);                                // UNP_VER: RAR 2.9
        head.U8(member.damagedData ? 0x33 : 0x30);  // METHOD: normal, or store
        head.U16(static_cast<uint16_t>(name.size()));
        head.U32(symbolic ? 0xA1FF : member.directory ? 0x10 : 0x20);  // Unix mode, DOS attributes
        head.Text(name);
        if (member.encrypted)
            head.U32(0x12345678).U32(0x9ABCDEF0);  // SALT
        detail::AppendRar4Block(out, head.Data(), member.damagedHeader);
        out.Bytes(data);
    }

    ByteWriter end;  // end of archive
    end.U8(0x7B).U16(0x4000).U16(7);
    detail::AppendRar4Block(out, end.Data(), false);
    return out.Data();
}

inline std::vector<uint8_t> BuildRar4(const std::vector<RarMember>& members) {
    return BuildRar4Archive(members, false);
}

inline std::vector<uint8_t> BuildSolidRar4(const std::vector<RarMember>& members) {
    return BuildRar4Archive(members, true);
}

inline std::vector<uint8_t> BuildRar5(const std::vector<RarMember>& members) {
    ByteWriter out;
    out.Text(std::string("Rar!\x1a\x07\x01\x00", 8));

    ByteWriter main;  // main archive header: type 1, no header flags, no archive flags
    main.VInt(1).VInt(0).VInt(0);
    detail::AppendRar5Block(out, main.Data(), false);

    for (const RarMember& member : members) {
        const bool linked = member.link != RarLink::None;
        const std::vector<uint8_t> data = member.directory || linked ? detail::kNoData
                                          : member.damagedData
                                              ? detail::Undecodable(member.data.size() / 2 + 64)
                                              : member.data;
        const std::vector<uint8_t>& unpacked = member.damagedData ? member.data : data;
        ByteWriter extra;
        if (linked) {
            // File system redirection record: its type (1 Unix symbolic link, 4 hard link,
            // 5 a copy of another file), no flags, the target's name.
            const uint64_t type = member.link == RarLink::Symbolic ? 1
                                  : member.link == RarLink::Hard   ? 4
                                                                   : 5;
            ByteWriter record;
            record.VInt(5).VInt(type).VInt(0).VInt(member.data.size()).Bytes(member.data);
            extra.VInt(record.Size()).Bytes(record.Data());
        }
        if (member.encrypted) {
            ByteWriter record;  // file encryption record: AES-256, check value present
            record.VInt(1).VInt(0).VInt(1).U8(15);
            for (int i = 0; i < 16 + 16 + 12; ++i)
                record.U8(static_cast<uint8_t>(i * 7));
            extra.VInt(record.Size()).Bytes(record.Data());
        }
        uint64_t headerFlags = 0x0002;  // a data area, empty for a folder, as RAR writes it
        if (extra.Size())
            headerFlags |= 0x0001;  // extra area
        if (member.splitBefore)
            headerFlags |= 0x0008;
        if (member.splitAfter)
            headerFlags |= 0x0010;
        const uint64_t fileFlags = member.directory ? 0x0001 | 0x0002 : 0x0002 | 0x0004;

        ByteWriter head;
        head.VInt(2).VInt(headerFlags);
        if (extra.Size())
            head.VInt(extra.Size());
        head.VInt(data.size());
        head.VInt(fileFlags).VInt(member.declaredSize.value_or(unpacked.size()));
        head.VInt(member.directory ? 0x10 : 0x20);  // Windows attributes
        head.U32(detail::kUnixTime);
        if (!member.directory)
            head.U32(Crc32(unpacked));
        head.VInt(member.damagedData ? 3 << 7 : 0);  // compression: version 0, method 3 or store
        head.VInt(linked ? 1 : 0);                   // host OS: Unix for a link, else Windows
        head.VInt(member.name.size()).Text(member.name);
        head.Bytes(extra.Data());
        detail::AppendRar5Block(out, head.Data(), member.damagedHeader);
        out.Bytes(data);
    }

    ByteWriter end;  // end of archive: type 5, no flags
    end.VInt(5).VInt(0).VInt(0);
    detail::AppendRar5Block(out, end.Data(), false);
    return out.Data();
}

}  // namespace fixture
