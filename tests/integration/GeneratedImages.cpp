/*
 * Builds repeatable SysEx test images: the same seed gives the same bytes. The preset, IR and bank
 * builders only supply models and part tables to one generator, so a framing change there reaches
 * them all.
 */
#include "GeneratedImages.h"

#include <fstream>
#include <iterator>
#include <random>

#include "sysex/Sysex.h"

std::vector<uint8_t> GenerateImage(uint8_t model, const std::vector<t_image_part>& parts,
                                   uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> image;
    for (const t_image_part& part : parts) {
        for (int i = 0; i < part.repeat; ++i) {
            const size_t start = image.size();
            image.insert(image.end(), {SYSEX_START, 0x00, 0x01, 0x74, model, part.function});
            // `length` counts the whole message: 12 gives 6 header bytes, 4 payload bytes, then
            // checksum and end byte. Below 8 the message still comes out 8 long.
            for (size_t n = 6; n + 2 < part.length; ++n)
                image.push_back(static_cast<uint8_t>(random() & 0x7F));
            image.push_back(SysexChecksum(image.data() + start, image.size() - start));
            image.push_back(SYSEX_END);
        }
    }
    return image;
}

std::vector<uint8_t> GenerateXlPreset(uint32_t seed) {
    return GenerateImage(MODEL_AXEFX_II_XL, {{0x77, 12, 1}, {0x78, 202, 64}, {0x79, 11, 1}}, seed);
}

std::vector<uint8_t> GenerateIr(uint32_t seed) {
    return GenerateImage(MODEL_AXEFX_II, {{0x7A, 11, 1}, {0x7B, 170, 64}, {0x7C, 13, 1}}, seed);
}

std::vector<uint8_t> GenerateBank(uint32_t seed) {
    std::vector<uint8_t> bank;
    for (int preset = 0; preset < 128; ++preset) {
        // Each preset gets its own seed, so the payloads differ within a bank.
        const std::vector<uint8_t> one = GenerateImage(
            MODEL_AXEFX_II, {{0x77, 12, 1}, {0x78, 202, 32}, {0x79, 11, 1}}, seed + preset);
        bank.insert(bank.end(), one.begin(), one.end());
    }
    return bank;
}

// A file that cannot be opened gives an empty vector, as an empty file does.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}
