#pragma once

// Byte strings for tests: SysEx written out as "F0 00 01 74 ..." both ways, an independent
// checksum, and a comparison that names the first differing offset of two large images.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace bytes {

using Bytes = std::vector<uint8_t>;

// "F0 00 01 74" -> {0xF0, 0x00, 0x01, 0x74}. Bytes are two hex digits separated by spaces.
inline Bytes Hex(std::string_view text) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    Bytes out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        const int high = digit(text[i]);
        const int low = i + 1 < text.size() ? digit(text[i + 1]) : -1;
        if (high < 0 || low < 0) {
            ADD_FAILURE() << "bad byte string at offset " << i << ": \"" << text << "\"";
            return out;
        }
        out.push_back(static_cast<uint8_t>(high * 16 + low));
        i += 2;
    }
    return out;
}

inline std::string ToHex(const uint8_t* data, size_t count) {
    static const char* const digits = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (i)
            out += ' ';
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0x0F];
    }
    return out;
}

inline std::string ToHex(const Bytes& data) {
    return ToHex(data.data(), data.size());
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The frame checksum, written here independently of the code under test: the XOR of every
// byte before the checksum position, AND 7F.
inline uint8_t XorChecksum(const uint8_t* data, size_t count) {
    uint8_t sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum ^= data[i];
    return sum & 0x7F;
}

// Cuts an image after every F7. A trailing run without F7 becomes a last piece of its own.
inline std::vector<Bytes> MessagesOf(const Bytes& image) {
    std::vector<Bytes> messages;
    Bytes current;
    for (uint8_t b : image) {
        current.push_back(b);
        if (b == 0xF7) {
            messages.push_back(current);
            current.clear();
        }
    }
    if (!current.empty())
        messages.push_back(current);
    return messages;
}

// Every message F0 ... cs F7 with cs right for its bytes.
inline ::testing::AssertionResult AllChecksumsValid(const Bytes& image) {
    size_t offset = 0;
    for (const auto& message : MessagesOf(image)) {
        if (message.size() < 3 || message.front() != 0xF0 || message.back() != 0xF7) {
            return ::testing::AssertionFailure()
                   << "malformed message at offset " << offset << ": " << ToHex(message);
        }
        const uint8_t expected = XorChecksum(message.data(), message.size() - 2);
        if (message[message.size() - 2] != expected) {
            return ::testing::AssertionFailure() << "checksum of the message at offset " << offset
                                                 << " is " << ToHex(&message[message.size() - 2], 1)
                                                 << ", expected " << ToHex(&expected, 1);
        }
        offset += message.size();
    }
    return ::testing::AssertionSuccess();
}

// Equality of two byte runs that reports the first difference instead of dumping both.
inline ::testing::AssertionResult SameBytes(const Bytes& expected, const Bytes& actual) {
    const size_t common = std::min(expected.size(), actual.size());
    for (size_t i = 0; i < common; ++i) {
        if (expected[i] != actual[i]) {
            return ::testing::AssertionFailure()
                   << "first difference at offset " << i << ": expected " << ToHex(&expected[i], 1)
                   << ", got " << ToHex(&actual[i], 1);
        }
    }
    if (expected.size() != actual.size()) {
        return ::testing::AssertionFailure()
               << "sizes differ: expected " << expected.size() << " bytes, got " << actual.size();
    }
    return ::testing::AssertionSuccess();
}

}  // namespace bytes
