// The CRC-32 that archive members are checked against: the same as zlib's for every length and
// alignment, across the lengths where the folding and the table meet.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "common/Crc32.h"

TEST(Crc32, MatchesZlibForEveryLengthAndAlignment) {
    std::vector<uint8_t> bytes(70000 + 16);
    uint32_t state = 7;
    for (uint8_t& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<uint8_t>(state >> 16);
    }
    const auto zlib = [&](size_t at, size_t size) {
        return static_cast<uint32_t>(crc32(0L, bytes.data() + at, static_cast<uInt>(size)));
    };
    for (size_t at = 0; at < 16; ++at) {
        for (size_t size = 0; size < 300; ++size)
            ASSERT_EQ(Crc32(bytes.data() + at, size), zlib(at, size)) << at << " " << size;
        for (size_t size : {1023u, 1024u, 4096u, 6487u, 65536u, 70000u})
            ASSERT_EQ(Crc32(bytes.data() + at, size), zlib(at, size)) << at << " " << size;
    }
    // Known values: "123456789" and 64 bytes of zeros.
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(Crc32(digits, sizeof digits), 0xCBF43926u);
    const std::vector<uint8_t> zeros(64, 0);
    EXPECT_EQ(Crc32(zeros.data(), zeros.size()), 0x758D6336u);
}
