#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

// The Axe-Fx II SysEx frame: F0 00 01 74 <model> <function> <payload...> <checksum> F7.

constexpr uint8_t SYSEX_START = 0xF0;
constexpr uint8_t SYSEX_END = 0xF7;
// Fractal Audio's manufacturer ID, the three bytes after F0 in every message of the device.
constexpr std::array<uint8_t, 3> FRACTAL_ID{0x00, 0x01, 0x74};

constexpr uint8_t MODEL_WHO_AM_I = 0x7F;
constexpr uint8_t MODEL_AXEFX_II = 0x03;
constexpr uint8_t MODEL_AXEFX_II_XL = 0x06;
constexpr uint8_t MODEL_AXEFX_II_XL_PLUS = 0x07;

// The XL+ takes the XL's files and formats: its preset size, IR header layout, user cab slots
// and cab selection values are the XL's. Every model-dependent rule reads the model through this.
constexpr uint8_t ModelFamily(uint8_t model) {
    return model == MODEL_AXEFX_II_XL_PLUS ? MODEL_AXEFX_II_XL : model;
}

// How many user cab slots the "/slot" menu offers for a device: 512 on the XL and XL+, else 100.
constexpr int UserCabSlotCount(uint8_t model) {
    return ModelFamily(model) == MODEL_AXEFX_II_XL ? 512 : 100;
}

constexpr uint8_t FN_WHO_AM_I = 0x00;
constexpr uint8_t FN_SET_PARAM = 0x02;
constexpr uint8_t FN_HANDSHAKE_FOLLOWUP = 0x08;
constexpr uint8_t FN_CLOSING = 0x42;
constexpr uint8_t FN_REPLY = 0x64;
constexpr uint8_t FN_PRESET_HEADER = 0x77;
constexpr uint8_t FN_PRESET_NAME = 0x78;
constexpr uint8_t FN_PRESET_END = 0x79;
constexpr uint8_t FN_IR_HEADER = 0x7A;
constexpr uint8_t FN_IR_END = 0x7C;
constexpr uint8_t FN_FIRMWARE = 0x7D;

constexpr int CAB_BLOCK_1_ID = 108;
constexpr int CAB_BLOCK_2_ID = 109;

using SysexMessage = std::vector<uint8_t>;

// XOR of `count` bytes from the message's F0, AND 7F. The caller stores it at position `count`.
uint8_t SysexChecksum(const uint8_t* bytes, size_t count);

// F0 00 01 74 <model> <function> <payload...> <checksum> F7.
SysexMessage BuildDeviceMessage(uint8_t model, uint8_t function,
                                std::initializer_list<uint8_t> payload = {});

SysexMessage BuildWhoAmI();
SysexMessage BuildHandshakeFollowup(uint8_t model);
SysexMessage BuildClosing(uint8_t model);
// Points cab block `blockId` (108 or 109) at the IR location `value`.
SysexMessage BuildCabSelection(uint8_t model, int blockId, int value);

// Value of the cab selection message: the scratchpad when slot < 0, else the user slot.
int CabSelectionValue(uint8_t model, int slot);

// The ten bytes of a received WHO_AM_I answer, from its F0. Only `bytes[4]` (model) is used.
struct t_reply {
    uint8_t bytes[10];
};

// Finds the WHO_AM_I answer anywhere inside a received message: F0 00 01 74 at p and 64 at
// p+5. A pattern that starts fewer than ten bytes before the end is not an answer.
std::optional<t_reply> FindReply(const uint8_t* message, size_t count);

// Splits a run of bytes into F0...F7 messages. Bytes outside a message travel as runs of
// their own so that nothing of the image is dropped or reordered.
std::vector<std::pair<size_t, size_t>> SplitSysexMessages(const uint8_t* bytes, size_t count);
