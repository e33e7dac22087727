/*
 * Builds binary test data in memory by chained calls that append to one growing vector, so call
 * order is byte order. Wider integers are split down to single-byte appends, which keeps the
 * layout the same on any host. The checksum functions stand apart from the writer and work on
 * bytes already built.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Little-endian byte building and the CRC-32 that ZIP and RAR share, for the archive fixtures.
namespace fixture {

// Inverting on entry and exit lets a result be passed back as `crc`: Crc32(b, nb, Crc32(a, na))
// equals the CRC of a followed by b. With a zero count `crc` comes back unchanged.
inline uint32_t Crc32(const uint8_t* bytes, size_t count, uint32_t crc = 0) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < count; ++i)
        crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

inline uint32_t Crc32(const std::vector<uint8_t>& bytes) {
    return Crc32(bytes.data(), bytes.size());
}

class ByteWriter {
  public:
    ByteWriter& U8(uint8_t v) {
        m_bytes.push_back(v);
        return *this;
    }
    ByteWriter& U16(uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
    ByteWriter& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    ByteWriter& U64(uint64_t v) { return U32(v & 0xFFFFFFFFu).U32(static_cast<uint32_t>(v >> 32)); }
    // RAR 5's variable-length integer: seven bits a byte, low bits first.
    ByteWriter& VInt(uint64_t v) {
        // The body runs before the test so that zero still writes one 00 byte. 300 gives AC 02:
        // its low seven bits 2C with the continuation bit set, then the remaining 2.
        do {
            uint8_t b = v & 0x7F;
            v >>= 7;
            if (v)
                b |= 0x80;
            U8(b);
        } while (v);
        return *this;
    }
    ByteWriter& Bytes(const std::vector<uint8_t>& bytes) {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    ByteWriter& Text(const std::string& text) {
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        return *this;
    }

    size_t Size() const { return m_bytes.size(); }
    std::vector<uint8_t>& Data() { return m_bytes; }
    const std::vector<uint8_t>& Data() const { return m_bytes; }

  private:
    std::vector<uint8_t> m_bytes;
};

inline std::vector<uint8_t> BytesOf(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A recognisable payload of `size` bytes that differs for every `seed`.
inline std::vector<uint8_t> Payload(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        // Unsigned wraparound makes the sequence repeatable everywhere. The low bits of such a
        // generator repeat after few steps, so bits 16 to 23 are used.
        state = state * 1103515245u + 12345u;
        b = static_cast<uint8_t>(state >> 16);
    }
    return bytes;
}

}  // namespace fixture
