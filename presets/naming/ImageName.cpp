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

// The presets of the Axe-Fx Standard (model 00) and Ultra (01): one message of function 04,
// with Fractal's id (00 01 74) or the id of their early firmware (00 00 7D), 2048 bytes of
// nibbles between a header and a checksum; a bank is such presets' data back to back in one
// message. The name is stored from byte 13 on, a character in two bytes, its low nibble first;
// at most 32 characters, ended by a zero.
constexpr uint8_t MODEL_AXEFX_STANDARD = 0x00;
constexpr uint8_t MODEL_AXEFX_ULTRA = 0x01;
constexpr uint8_t FN_LEGACY_PRESET = 0x04;
constexpr size_t LEGACY_PRESET_DATA = 2048;
constexpr size_t LEGACY_OVERHEAD = 12;
constexpr size_t LEGACY_NAME_OFFSET = 13;
constexpr size_t LEGACY_NAME_LENGTH = 32;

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

// How many presets an image of the Standard or Ultra holds; 0 when it is none of theirs.
size_t LegacyPresets(const std::vector<uint8_t>& image) {
    const size_t size = image.size();
    if (size < LEGACY_OVERHEAD + LEGACY_PRESET_DATA || image[0] != SYSEX_START ||
        image[size - 1] != SYSEX_END || image[1] != 0x00 ||
        !((image[2] == 0x01 && image[3] == 0x74) || (image[2] == 0x00 && image[3] == 0x7D)) ||
        (image[4] != MODEL_AXEFX_STANDARD && image[4] != MODEL_AXEFX_ULTRA) ||
        image[FUNCTION_POS] != FN_LEGACY_PRESET || (size - LEGACY_OVERHEAD) % LEGACY_PRESET_DATA)
        return 0;
    return (size - LEGACY_OVERHEAD) / LEGACY_PRESET_DATA;
}

std::string ReadLegacyName(const std::vector<uint8_t>& image) {
    std::string name;
    for (size_t i = 0; i < LEGACY_NAME_LENGTH; ++i) {
        const size_t at = LEGACY_NAME_OFFSET + 2 * i;
        if (at + 1 >= image.size() || image[at] > 0x0F || image[at + 1] > 0x0F ||
            !AppendNameChar(name, static_cast<uint8_t>(image[at + 1] << 4 | image[at])))
            break;
    }
    TrimEnd(name);
    name.erase(0, name.find_first_not_of(' '));
    return name;
}

// Whether the sender refuses an image of this kind and model for the device's model: presets and
// banks go only to their own model (the XL's to the XL+ too), IRs to any Axe-Fx II whose layout
// the sender knows.
bool ForeignTo(const t_imagename& image, uint8_t deviceModel) {
    switch (image.kind) {
        case SYX_PRESET:
        case SYX_BANK:
            return !CompatibleModels(deviceModel, image.model);
        case SYX_IR: {
            const uint8_t family = ModelFamily(image.model);
            return family != MODEL_AXEFX_II && family != MODEL_AXEFX_II_XL;
        }
        default:
            return false;
    }
}

bool OfAxeFxII(uint8_t model) {
    const uint8_t family = ModelFamily(model);
    return family == MODEL_AXEFX_II || family == MODEL_AXEFX_II_XL;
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
            break;
        case SYX_UNKNOWN:
            if (const size_t presets = LegacyPresets(image); presets > 0) {
                result.kind = presets == 1 ? SYX_PRESET : SYX_BANK;
                result.model = image[4];
                result.presets = presets;
                if (presets == 1)
                    result.name = ReadLegacyName(image);
            }
            break;
    }
    return result;
}

std::string FileModelName(uint8_t model) {
    switch (model) {
        case MODEL_AXEFX_STANDARD:
            return "Axe-Fx Standard";
        case MODEL_AXEFX_ULTRA:
            return "Axe-Fx Ultra";
        case MODEL_AXEFX_II:
            return "II";
        case MODEL_AXEFX_II_XL:
            return "II XL";
        case MODEL_AXEFX_II_XL_PLUS:
            return "II XL+";
        case 0x08:
            return "AX8";
        case 0x10:
            return "Axe-Fx III";
        case 0x11:
            return "FM3";
        case 0x12:
            return "FM9";
    }
    static const char HEX[] = "0123456789ABCDEF";
    return std::string("model ") + HEX[model >> 4] + HEX[model & 0xF];
}

std::string ImageKindText(const t_imagename& image, std::optional<uint8_t> deviceModel) {
    std::string kind;
    switch (image.kind) {
        case SYX_PRESET:
            kind = "Preset";
            break;
        case SYX_IR:
            kind = "IR";
            break;
        case SYX_BANK:
            kind = "Bank of " + std::to_string(image.presets) +
                   (image.presets == 1 ? " preset" : " presets");
            break;
        case SYX_FIRMWARE:
            return "Firmware";
        case SYX_UNKNOWN:
            return "Unknown";
    }
    const bool foreign = deviceModel ? ForeignTo(image, *deviceModel) : !OfAxeFxII(image.model);
    return foreign ? kind + " (" + FileModelName(image.model) + ")" : kind;
}
