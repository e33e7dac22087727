/*
 * Walks an image one SysEx message at a time, stopping at the first damage or at the closing
 * message, and words the damage for the user. Each message passes its framing and length checks
 * before its checksum and function byte are read, so that order must stay. Both functions need the
 * same closing function for the text to fit the check.
 */
#include "ImageCheck.h"

#include "sysex/Sysex.h"

namespace {

// F0, the three bytes of the manufacturer id, the model and the function byte, the checksum, F7.
constexpr size_t SHORTEST_MESSAGE = 8;
constexpr size_t FUNCTION_POS = 5;

bool IsHeaderFunction(uint8_t function) {
    return function == FN_PRESET_HEADER || function == FN_IR_HEADER || function == FN_FIRMWARE;
}

// Leaves length at 0, so a caller must look at ok() before using it.
t_imagecheck Damaged(ImageDamage damage, size_t message) {
    t_imagecheck check;
    check.damage = damage;
    check.message = message;
    return check;
}

}  // namespace

t_imagecheck CheckSyxImage(const uint8_t* image, size_t count, uint8_t closingFunction,
                           bool checkDataBytes) {
    size_t start = 0;
    size_t number = 0;
    size_t headers = 0;
    while (start < count) {
        ++number;
        if (image[start] != SYSEX_START)
            return Damaged(ImageDamage::NoStart, number);
        size_t end = start + 1;
        // Stopping at F0 too keeps a message that lost its F7 from swallowing the next one.
        while (end < count && image[end] != SYSEX_END && image[end] != SYSEX_START)
            ++end;
        if (end == count || image[end] != SYSEX_END)
            return Damaged(ImageDamage::NoEnd, number);
        const size_t length = end + 1 - start;
        // At 8 bytes the function is byte 5, the checksum byte 6 and F7 byte 7; anything shorter
        // could make the reads below hit the wrong byte or pass the image's end.
        if (length < SHORTEST_MESSAGE)
            return Damaged(ImageDamage::TooShort, number);
        if (checkDataBytes) {
            for (size_t i = start + 1; i < end; ++i) {
                if (image[i] > 0x7F)
                    return Damaged(ImageDamage::HighDataByte, number);
            }
        }
        const size_t checksumPos = end - 1;
        if (SysexChecksum(image + start, checksumPos - start) != image[checksumPos])
            return Damaged(ImageDamage::BadChecksum, number);
        // Only the first header is retargeted by the sender.
        if (IsHeaderFunction(image[start + FUNCTION_POS]) && headers++ > 0)
            return Damaged(ImageDamage::ExtraHeader, number);
        // Tested last, so the closing message has passed every check itself. If it starts at 12
        // and its F7 is at 19, the length is 20.
        if (image[start + FUNCTION_POS] == closingFunction) {
            t_imagecheck check;
            check.length = end + 1;
            return check;
        }
        start = end + 1;
    }
    // Every message counted so far was whole; an empty image skips the loop and reports 0.
    return Damaged(ImageDamage::CutShort, number);
}

std::string ImageDamageText(const t_imagecheck& check, uint8_t closingFunction) {
    const std::string number = std::to_string(check.message);
    std::string text = "This file is damaged and was not sent\n";
    switch (check.damage) {
        case ImageDamage::None:
            return {};
        case ImageDamage::NoStart:
            return text + "Message " + number + " does not start with F0";
        case ImageDamage::NoEnd:
            return text + "Message " + number + " does not end with F7";
        case ImageDamage::TooShort:
            return text + "Message " + number + " is too short";
        case ImageDamage::HighDataByte:
            return text + "Message " + number + " holds a byte above 7F";
        case ImageDamage::BadChecksum:
            return text + "Message " + number + " has a wrong checksum";
        case ImageDamage::ExtraHeader:
            return text + "Message " + number + " begins another preset, IR or firmware";
        case ImageDamage::CutShort:
            // Any closing function other than the IR's is worded as a preset.
            return text + (closingFunction == FN_IR_END ? "The IR" : "The preset") +
                   " is cut short after message " + number;
    }
    return text;
}
