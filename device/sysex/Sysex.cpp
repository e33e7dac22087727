/*
 * Builds outgoing SysEx messages and takes raw incoming bytes apart, keeping no state between
 * calls. Each Build function passes its payload through BuildDeviceMessage, which adds the frame
 * and checksum.
 */
#include "Sysex.h"

#include <algorithm>

uint8_t SysexChecksum(const uint8_t* bytes, size_t count) {
    uint8_t sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum ^= bytes[i];
    // SysEx data bytes must stay below 0x80, so bit 7 is cleared: F0 ^ 01 = F1 goes out as 71.
    return sum & 0x7F;
}

SysexMessage BuildDeviceMessage(uint8_t model, uint8_t function,
                                std::initializer_list<uint8_t> payload) {
    SysexMessage message{SYSEX_START};
    message.insert(message.end(), FRACTAL_ID.begin(), FRACTAL_ID.end());
    message.push_back(model);
    message.push_back(function);
    message.insert(message.end(), payload);
    // Covers everything from SYSEX_START on, so it has to come before SYSEX_END is appended.
    message.push_back(SysexChecksum(message.data(), message.size()));
    message.push_back(SYSEX_END);
    return message;
}

SysexMessage BuildWhoAmI() {
    return BuildDeviceMessage(MODEL_WHO_AM_I, FN_WHO_AM_I);
}

SysexMessage BuildHandshakeFollowup(uint8_t model) {
    return BuildDeviceMessage(model, FN_HANDSHAKE_FOLLOWUP);
}

SysexMessage BuildClosing(uint8_t model) {
    return BuildDeviceMessage(model, FN_CLOSING);
}

SysexMessage BuildCabSelection(uint8_t model, int blockId, int value) {
    const auto v = static_cast<unsigned>(value);
    // Numbers travel in 7-bit pieces, lowest first: 1203 becomes 33 09 00 in hex. The low 14 bits
    // of blockId and the low 16 of value are carried.
    return BuildDeviceMessage(
        model, FN_SET_PARAM,
        {static_cast<uint8_t>(blockId & 0x7F), static_cast<uint8_t>((blockId >> 7) & 0x7F), 0x00,
         0x00, static_cast<uint8_t>(v & 0x7F), static_cast<uint8_t>((v >> 7) & 0x7F),
         static_cast<uint8_t>((v >> 14) & 0x03), 0x01});
}

// A negative slot means the scratchpad. Slot 5 gives 137 on MODEL_AXEFX_II and 184 from
// MODEL_AXEFX_II_XL upward.
int CabSelectionValue(uint8_t model, int slot) {
    const bool scratchpad = slot < 0;
    if (model == MODEL_AXEFX_II)
        return scratchpad ? 232 : 132 + slot;
    if (model >= MODEL_AXEFX_II_XL)
        return scratchpad ? 1203 : 179 + slot;
    return scratchpad ? 0 : slot;
}

std::optional<t_reply> FindReply(const uint8_t* message, size_t count) {
    // Adding to p, rather than subtracting from count, keeps input shorter than ten bytes from
    // wrapping around.
    for (size_t p = 0; p + 10 <= count; ++p) {
        if (message[p] == SYSEX_START &&
            std::equal(FRACTAL_ID.begin(), FRACTAL_ID.end(), message + p + 1) &&
            message[p + 5] == FN_REPLY) {
            t_reply reply;
            for (size_t i = 0; i < 10; ++i)
                reply.bytes[i] = message[p + i];
            return reply;
        }
    }
    return std::nullopt;
}

// Returns offset and length pairs that cover the input without gaps: F0 01 F0 02 F7 gives (0, 2)
// and (2, 3).
std::vector<std::pair<size_t, size_t>> SplitSysexMessages(const uint8_t* bytes, size_t count) {
    std::vector<std::pair<size_t, size_t>> runs;
    size_t start = 0;
    for (size_t i = 0; i < count; ++i) {
        // `i > start` avoids an empty run when a message follows straight after an F7.
        if (bytes[i] == SYSEX_START && i > start) {
            runs.emplace_back(start, i - start);  // bytes that never saw their F7
            start = i;
        }
        if (bytes[i] == SYSEX_END) {
            runs.emplace_back(start, i + 1 - start);
            start = i + 1;
        }
    }
    if (start < count)
        runs.emplace_back(start, count - start);
    return runs;
}
