#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CDeviceLink;

// A .syx image: one or more SysEx messages back to back. The sender may rewrite it in place,
// grow or shrink it; the caller keeps whatever it holds afterwards.
using SyxImage = std::vector<uint8_t>;

enum SyxKind : int {
    SYX_UNKNOWN = 0,
    SYX_PRESET = 1,
    SYX_BANK = 2,
    SYX_IR = 3,
    SYX_FIRMWARE = 4,
};

struct t_syxinfo {
    uint8_t model;
    SyxKind kind;
};

constexpr uint8_t CAB_BLOCK_1 = 1;
constexpr uint8_t CAB_BLOCK_2 = 2;

constexpr size_t PRESET_LIMIT_II = 8192;
constexpr size_t PRESET_LIMIT_XL = 16383;
constexpr int IR_SCRATCHPAD_1BYTE = 100;
constexpr int IR_SCRATCHPAD_2BYTE = 512;

// Shortest header the sender reads or rewrites: an image shorter than this is refused as an
// unknown format rather than read or written out of bounds.
constexpr size_t MIN_HEADER_SIZE = 11;

extern const char* const TEXT_FOR_XL_MODEL;
extern const char* const TEXT_FOR_II_MODEL;
extern const char* const TEXT_NOT_FOR_YOUR_MODEL;
extern const char* const TEXT_FIRMWARE;
extern const char* const TEXT_UNKNOWN_FORMAT;

// The user cab slot of SendOptions when IRs go to the scratchpad.
constexpr int IR_SCRATCHPAD = -1;

// How a send goes out: the cab blocks an IR is selected in (CAB_BLOCK_1 and/or CAB_BLOCK_2; none
// when 0) and the user cab slot (0-based) IRs go to, or IR_SCRATCHPAD.
struct SendOptions {
    uint8_t cab = 0;
    int slot = IR_SCRATCHPAD;
};

enum class SendOutcome {
    Sent,            // the image went to the device
    BankAuditioned,  // a bank, handed to the bank audition (or accepted with none)
    Refused,         // not for this device, or damaged: nothing was sent
    Failed,          // the device or the MIDI layer failed the send (the device gone, say)
    Unreadable,      // the file could not be read: nothing was sent
};

// What became of a send, with the refusal's or the failure's text when there is one.
struct SendResult {
    SendOutcome outcome = SendOutcome::Sent;
    std::string reason;

    // True when the image was sent or handed to the bank audition.
    bool Ok() const {
        return outcome == SendOutcome::Sent || outcome == SendOutcome::BankAuditioned;
    }
    explicit operator bool() const { return Ok(); }
};

// Receives the banks that the sender meets: the window's bank audition. The call returns when
// the audition has ended, true when at least one preset of the bank was sent. The image is valid
// only during the call; `slot` is the user cab slot of the send that met the bank.
class IBankAuditionHandler {
  public:
    virtual ~IBankAuditionHandler() = default;
    virtual bool RunBankAudition(SyxImage& bank, int slot) = 0;
};

// Cab block flags from the text of the cab block box: "1" -> 1, "2" -> 2, "Both" (or any text
// whose leading number is 0 in its low 8 bits) -> 3.
uint8_t CabBlockFlagsFromText(const std::string& text);

t_syxinfo ClassifySyxImage(const uint8_t* image, size_t count);
bool CompatibleModels(uint8_t device, uint8_t file);

// Gives every message of the image the model byte and a correct checksum, in place.
void RewriteModelByte(uint8_t* image, size_t count, uint8_t model);

// Points an IR header at `target` (a user slot, or -1 for the scratchpad), converting between
// the 1-byte (II) and 2-byte (XL and XL+) slot layouts when the file's and the device's differ:
// the image grows by one byte (II file, XL device) or shrinks by one (XL file, II device). The
// header of any other model is left alone.
void RetargetIrHeader(const t_syxinfo& info, uint8_t deviceModel, int target, SyxImage& image);

// Classifies, refuses (with the text as the result's reason), hands banks to `banks`, retargets
// and sends. Ok when sent or handed over; with no handler a bank is accepted and nothing opens.
// Only a preset's messages through its closing 79 message, or an IR's through its 7C message,
// are sent; a damaged one (see CheckSyxImage) is refused before anything goes out, and an IR of
// a model whose header layout is unknown is refused with the model text. The caller keeps the
// image as sent, with whatever followed the part that was sent.
SendResult SendSyxImage(CDeviceLink& link, SyxImage& image, const SendOptions& options,
                        IBankAuditionHandler* banks = nullptr);
// Sends one preset cut from a bank, as SendSyxImage sends a preset: its messages through the
// closing 79 message go to the edit buffer, whatever follows them, however long the image. A
// preset never opens a bank audition, so no bank can open inside a bank.
SendResult SendBankPreset(CDeviceLink& link, SyxImage& preset, const SendOptions& options);
// The damage a send would refuse the image for, as the send's refusal text; empty when the image
// would not be refused as damaged. A preset or IR gets the check of the part that goes to the
// device (CheckSyxImage); an image of no known kind, which no send accepts, is refused with
// TEXT_UNKNOWN_FORMAT. Banks and firmware are left to the steps that handle them.
std::string DamageRefusal(const SyxImage& image);
// Reads the whole file and sends it. Unreadable, without a reason, when it cannot be read.
SendResult SendSyxFile(CDeviceLink& link, const std::string& path, const SendOptions& options,
                       IBankAuditionHandler* banks = nullptr);

// Reads a whole file; false when it cannot be opened or read completely.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes);
