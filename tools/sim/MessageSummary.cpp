/*
 * Turns one received message into a line of text. Messages in the Axe-Fx frame are told apart by
 * function byte, then by length where the layout depends on it, and get a checksum test;
 * everything else is "other". The byte count ends every line.
 */
#include "MessageSummary.h"

#include <algorithm>
#include <cstdio>

#include "sysex/Sysex.h"

namespace {

std::string Hex(uint8_t byte) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

// The length test comes first, so short input is never indexed. Eight bytes are the start, a
// three-byte ID, model, function, checksum and end.
bool IsAxeFrame(const uint8_t* bytes, size_t count) {
    return count >= 8 && bytes[0] == SYSEX_START &&
           std::equal(FRACTAL_ID.begin(), FRACTAL_ID.end(), bytes + 1) &&
           bytes[count - 1] == SYSEX_END;
}

// Reads bytes 4 and 5 unchecked, so the caller must have passed the message through IsAxeFrame. A
// known function with an unexpected length or model falls through to "other fn".
std::string DescribeAxeMessage(const uint8_t* bytes, size_t count) {
    const uint8_t model = bytes[4];
    const uint8_t function = bytes[5];
    const std::string modelText = ", model " + Hex(model);
    switch (function) {
        case FN_WHO_AM_I:
            if (model == MODEL_WHO_AM_I)
                return "WHO_AM_I";
            break;
        case FN_HANDSHAKE_FOLLOWUP:
            return "follow-up fn 08" + modelText;
        case FN_CLOSING:
            return "closing fn 42" + modelText;
        case FN_SET_PARAM:
            if (count == 16) {
                const int block = bytes[6] | (bytes[7] << 7);
                if (block == CAB_BLOCK_1_ID || block == CAB_BLOCK_2_ID) {
                    // Seven-bit groups, low group first, with two bits from the third: 7F 7F 03
                    // gives 127 + 16256 + 49152 = 65535.
                    const int value = bytes[10] | (bytes[11] << 7) | ((bytes[12] & 0x03) << 14);
                    return "cab selection fn 02" + modelText + ", block " + std::to_string(block) +
                           ", value " + std::to_string(value);
                }
            }
            break;
        case FN_PRESET_HEADER:
            if (count == 12)
                return "preset header fn 77" + modelText + ", target " + Hex(bytes[6]) + " " +
                       Hex(bytes[7]);
            break;
        case FN_IR_HEADER:
            // Model 03 headers carry a one-byte slot, XL headers two bytes, high group first.
            if (count == 11)
                return "IR header fn 7A" + modelText + ", target " + Hex(bytes[6]) + " (" +
                       std::to_string(bytes[6]) + ")";
            if (count == 12)
                return "IR header fn 7A" + modelText + ", target " + Hex(bytes[6]) + " " +
                       Hex(bytes[7]) + " (" + std::to_string((bytes[6] << 7) | bytes[7]) + ")";
            // The two-byte target above runs the other way, high group first: 01 05 is 128 + 5 =
            // 133.
            break;
        default:
            break;
    }
    return "other fn " + Hex(function) + modelText;
}

}  // namespace

std::string DescribeMessage(const uint8_t* bytes, size_t count) {
    std::string text;
    if (IsAxeFrame(bytes, count)) {
        text = DescribeAxeMessage(bytes, count);
        // The sum stops before the checksum and end bytes; the frame's minimum length keeps count
        // - 2 from wrapping.
        if (SysexChecksum(bytes, count - 2) != bytes[count - 2])
            text += ", bad checksum";
    } else {
        text = "other";
    }
    return text + ", " + std::to_string(count) + " bytes";
}
