#pragma once

#include <zip.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ByteWriter.h"

// ZIP archives for the tests. Ordinary archives are written by libzip, as a real tool would
// write them; archives that are wrong on purpose (a bad CRC, an encryption flag, an unknown
// method, an impossible size) are laid out byte by byte after PKWARE's APPNOTE.
namespace fixture {

struct ZipMember {
    std::string name;  // "/" between folders; a name ending in "/" is a folder entry
    std::vector<uint8_t> data;
    bool compress = true;  // deflate (libzip) or store
};

// Writes the members with libzip, in order. Throws when libzip fails.
inline void WriteZip(const std::string& path, const std::vector<ZipMember>& members) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        throw std::runtime_error("zip_open failed for " + path);
    struct Discard {
        void operator()(zip_t* a) const { zip_discard(a); }
    };
    std::unique_ptr<zip_t, Discard> owner(archive);
    for (const ZipMember& member : members) {
        if (!member.name.empty() && member.name.back() == '/') {
            if (zip_dir_add(archive, member.name.c_str(), ZIP_FL_ENC_UTF_8) < 0)
                throw std::runtime_error(zip_strerror(archive));
            continue;
        }
        // libzip reads the buffer when the archive is closed, so it must live until then:
        // member.data does.
        zip_source_t* source =
            zip_source_buffer(archive, member.data.data(), member.data.size(), 0);
        if (!source)
            throw std::runtime_error(zip_strerror(archive));
        const zip_int64_t index =
            zip_file_add(archive, member.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            throw std::runtime_error(zip_strerror(archive));
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                 member.compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    }
    if (zip_close(archive) != 0)
        throw std::runtime_error(zip_strerror(archive));
    owner.release();
}

// One member of a hand-made archive. `data` is written as the member's data area; with
// method 8 it is wrapped in deflate "stored" blocks, which any inflater accepts.
struct RawZipMember {
    std::string name;
    std::vector<uint8_t> data;
    uint16_t method = 0;
    bool encrypted = false;                               // general purpose bit 0
    std::optional<uint32_t> crc = std::nullopt;           // instead of the data's CRC-32
    std::optional<uint32_t> declaredSize = std::nullopt;  // instead of the true uncompressed size
};

// Deflate stream of "stored" blocks (BTYPE 00) holding `data` unchanged.
inline std::vector<uint8_t> DeflateStored(const std::vector<uint8_t>& data) {
    ByteWriter out;
    size_t at = 0;
    do {
        const size_t count = std::min<size_t>(0xFFFF, data.size() - at);
        const bool last = at + count == data.size();
        out.U8(last ? 1 : 0).U16(static_cast<uint16_t>(count));
        out.U16(static_cast<uint16_t>(~count));
        out.Data().insert(out.Data().end(), data.begin() + static_cast<ptrdiff_t>(at),
                          data.begin() + static_cast<ptrdiff_t>(at + count));
        at += count;
    } while (at < data.size());
    return out.Data();
}

// A single-disk archive without ZIP64 records (fewer than 65,535 small members).
inline std::vector<uint8_t> BuildRawZip(const std::vector<RawZipMember>& members) {
    constexpr uint16_t kDosTime = 0;
    constexpr uint16_t kDosDate = ((2020 - 1980) << 9) | (1 << 5) | 1;
    ByteWriter out, directory;
    for (const RawZipMember& member : members) {
        const std::vector<uint8_t> stored =
            member.method == 8 ? DeflateStored(member.data) : member.data;
        const uint32_t crc = member.crc.value_or(Crc32(member.data));
        const uint32_t size =
            member.declaredSize.value_or(static_cast<uint32_t>(member.data.size()));
        const uint16_t flags = (member.encrypted ? 0x0001 : 0) | 0x0800;  // UTF-8 names
        const uint32_t offset = static_cast<uint32_t>(out.Size());

        out.U32(0x04034B50).U16(20).U16(flags).U16(member.method).U16(kDosTime).U16(kDosDate);
        out.U32(crc).U32(static_cast<uint32_t>(stored.size())).U32(size);
        out.U16(static_cast<uint16_t>(member.name.size())).U16(0).Text(member.name);
        out.Bytes(stored);

        directory.U32(0x02014B50).U16(0x031E).U16(20).U16(flags).U16(member.method);
        directory.U16(kDosTime).U16(kDosDate).U32(crc);
        directory.U32(static_cast<uint32_t>(stored.size())).U32(size);
        directory.U16(static_cast<uint16_t>(member.name.size())).U16(0).U16(0);
        directory.U16(0).U16(0).U32(0100644u << 16).U32(offset).Text(member.name);
    }
    const uint32_t directoryOffset = static_cast<uint32_t>(out.Size());
    out.Bytes(directory.Data());
    const uint16_t count = static_cast<uint16_t>(members.size());
    out.U32(0x06054B50).U16(0).U16(0).U16(count).U16(count);
    out.U32(static_cast<uint32_t>(directory.Size())).U32(directoryOffset).U16(0);
    return out.Data();
}

}  // namespace fixture
