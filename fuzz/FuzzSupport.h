#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "UserPrompts.h"
#include "sysex/Sysex.h"

// Shared pieces of the fuzz targets: silent user prompts, the rule every outgoing message must
// keep, and a file that holds the current input for the readers that open a path.

namespace fuzz {

// Stops the run with a message that libFuzzer reports together with the input.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "rule broken: %s\n", what);
    std::abort();
}

inline void Require(bool condition, const char* what) {
    if (!condition)
        Fail(what);
}

class SilentPrompts : public IUserPrompts {
  public:
    void MessageBox(const std::string&, MessageKind) override {}
    int PopupSlotMenu(int) override { return 0; }
};

// Where an IR may land: the scratchpad, or the user cab slot chosen at start-up.
struct t_irtarget {
    uint8_t deviceModel;
    int slot;  // -1: the scratchpad
};

// Every message that reaches the device is one SysEx message, F0 ... F7 with 00-7F between; a
// preset header (function 77) targets the edit buffer 7F 00, and an IR header (function 7A)
// the scratchpad or the chosen slot, in the device's own layout (1 byte on the II, 2 on the XL
// and XL+).
inline void CheckOutgoingMessage(const std::vector<uint8_t>& message, const t_irtarget& ir) {
    Require(message.size() >= 2, "a message shorter than F0 F7 went out");
    Require(message.front() == SYSEX_START, "a message went out without its F0");
    Require(message.back() == SYSEX_END, "a message went out without its F7");
    for (size_t i = 1; i + 1 < message.size(); ++i)
        Require(message[i] < 0x80, "a status byte went out inside a SysEx message");
    if (message.size() < 6 || message[1] != FRACTAL_ID[0] || message[2] != FRACTAL_ID[1] ||
        message[3] != FRACTAL_ID[2])
        return;
    const uint8_t function = message[5];
    if (function == FN_PRESET_HEADER) {
        Require(message.size() >= 8 && message[6] == 0x7F && message[7] == 0x00,
                "a preset header went out that does not target the edit buffer");
    } else if (function == FN_IR_HEADER) {
        if (ModelFamily(ir.deviceModel) == MODEL_AXEFX_II) {
            const int target = ir.slot < 0 ? 100 : ir.slot;
            Require(message.size() >= 7 && message[6] == target,
                    "an IR header went out that targets neither the scratchpad nor the slot");
        } else {
            const int target = ir.slot < 0 ? 512 : ir.slot;
            Require(message.size() >= 8 && message[6] == ((target >> 7) & 0x7F) &&
                        message[7] == (target & 0x7F),
                    "an IR header went out that targets neither the scratchpad nor the slot");
        }
    }
}

// A file in memory-backed storage (when the machine has it) that holds one input at a time, for
// the archive readers, which open a path. One per process; removed at exit.
class InputFile {
  public:
    explicit InputFile(const std::string& extension) {
        const std::filesystem::path folder = std::filesystem::is_directory("/dev/shm")
                                                 ? std::filesystem::path("/dev/shm")
                                                 : std::filesystem::temp_directory_path();
        m_path = (folder / ("toneferry-fuzz-" + std::to_string(getpid()) + extension)).string();
    }
    ~InputFile() {
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::string& Write(const uint8_t* data, size_t size) {
        std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        out.close();
        Require(static_cast<bool>(out), "cannot write the input file");
        return m_path;
    }

  private:
    std::string m_path;
};

}  // namespace fuzz
