#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// .syx images made up on the spot, in the shapes of real ones, for transfer tests and the
// transfer benchmark: every message a valid Axe-Fx frame with its checksum, the payload
// pseudo-random (the same for the same seed).
struct t_image_part {
    uint8_t function;
    size_t length;  // whole message, F0 to F7
    int repeat;
};

std::vector<uint8_t> GenerateImage(uint8_t model, const std::vector<t_image_part>& parts,
                                   uint32_t seed);

// An Axe-Fx II XL preset: header (12 bytes), 64 data messages of 202 bytes, end (11 bytes):
// 12,951 bytes in 66 messages.
std::vector<uint8_t> GenerateXlPreset(uint32_t seed = 1);
// An Axe-Fx II cab IR: header (11 bytes), 64 data messages of 170 bytes, end (13 bytes):
// 10,904 bytes in 66 messages.
std::vector<uint8_t> GenerateIr(uint32_t seed = 2);
// An Axe-Fx II bank: 128 presets of 34 messages (6,487 bytes each): 830,336 bytes.
std::vector<uint8_t> GenerateBank(uint32_t seed = 3);

// The bytes of a file; empty when it cannot be read.
std::vector<uint8_t> ReadBytes(const std::string& path);
