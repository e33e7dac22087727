#include "ImageName.h"

#include <algorithm>

#include "bank/BankAudition.h"
#include "sysex/Sysex.h"

namespace {

// An IR's data message (function 7B): the header, two bytes of word count, then the IR's data
// as 32-bit words of five 7-bit bytes each, lowest bits first. The first eight words hold the
// IR's name, four characters a word, ended by a zero byte.
constexpr uint8_t FN_IR_DATA = 0x7B;
constexpr size_t IR_DATA_OFFSET = 8;
constexpr size_t IR_WORD_BYTES = 5;
constexpr size_t IR_NAME_WORDS = 8;

constexpr size_t FUNCTION_POS = 5;

// Appends a name character unless it is a control code; false at a zero byte (the name's end).
bool AppendNameChar(std::string& name, uint8_t code) {
    code &= 0x7F;
    if (code == 0)
        return false;
    if (code >= 0x20)
        name += static_cast<char>(code);
    return true;
}

void TrimEnd(std::string& name) {
    name.erase(name.find_last_not_of(' ') + 1);
}

// The offset of the first message F0 <id> <model> <function> with the image's own first five
// bytes; npos when there is none.
size_t FindMessage(const std::vector<uint8_t>& image, uint8_t function) {
    if (image.size() < BANK_HEADER_SIZE)
        return std::string::npos;
    uint8_t pattern[BANK_HEADER_SIZE];
    std::copy_n(image.begin(), BANK_HEADER_SIZE - 1, pattern);
    pattern[FUNCTION_POS] = function;
    const auto found = std::search(image.begin(), image.end(), pattern, pattern + BANK_HEADER_SIZE);
    return found == image.end() ? std::string::npos : static_cast<size_t>(found - image.begin());
}

// How many bytes of the message at `message` come before its checksum: a name field never reads
// into the next message. Up to the image's end when the message has no F7.
size_t DataBytes(const std::vector<uint8_t>& image, size_t message) {
    const auto start = image.begin() + static_cast<std::ptrdiff_t>(message);
    const auto end = std::find(start + 1, image.end(), SYSEX_END);
    if (end == image.end())
        return image.size() - message;
    return static_cast<size_t>(end - start) - 1;
}

std::string ReadIrName(const std::vector<uint8_t>& image) {
    const size_t message = FindMessage(image, FN_IR_DATA);
    std::string name;
    bool more = message != std::string::npos;
    for (size_t word = 0; more && word < IR_NAME_WORDS; ++word) {
        const size_t at = message + IR_DATA_OFFSET + word * IR_WORD_BYTES;
        if (at + IR_WORD_BYTES > image.size() ||
            std::find(image.begin() + static_cast<std::ptrdiff_t>(at),
                      image.begin() + static_cast<std::ptrdiff_t>(at + IR_WORD_BYTES),
                      SYSEX_END) != image.begin() + static_cast<std::ptrdiff_t>(at + IR_WORD_BYTES))
            break;
        uint64_t bits = 0;
        for (size_t i = 0; i < IR_WORD_BYTES; ++i)
            bits |= static_cast<uint64_t>(image[at + i] & 0x7F) << (7 * i);
        for (size_t i = 0; more && i < 4; ++i)
            more = AppendNameChar(name, static_cast<uint8_t>(bits >> (8 * i)));
    }
    TrimEnd(name);
    return name;
}

}  // namespace

t_imagename ReadImageName(const std::vector<uint8_t>& image) {
    t_imagename result;
    const t_syxinfo info = ClassifySyxImage(image.data(), image.size());
    result.kind = info.kind;
    result.model = info.model;
    switch (info.kind) {
        case SYX_PRESET: {
            result.presets = 1;
            const size_t message = FindMessage(image, FN_PRESET_NAME);
            if (message != std::string::npos)
                result.name = DecodeNameField(image.data() + message, DataBytes(image, message));
            break;
        }
        case SYX_BANK:
            result.presets = CutBankIntoPresets(image).size();
            break;
        case SYX_IR:
            result.name = ReadIrName(image);
            break;
        case SYX_FIRMWARE:
        case SYX_UNKNOWN:
            break;
    }
    return result;
}

std::string ImageKindText(const t_imagename& image) {
    switch (image.kind) {
        case SYX_PRESET:
            return "Preset";
        case SYX_IR:
            return "IR";
        case SYX_BANK:
            return "Bank of " + std::to_string(image.presets) +
                   (image.presets == 1 ? " preset" : " presets");
        case SYX_FIRMWARE:
            return "Firmware";
        case SYX_UNKNOWN:
            break;
    }
    return "Unknown";
}
