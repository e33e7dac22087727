#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sender/SyxSender.h"

class CDeviceLink;

// What the bank audition asks of the main window: its status text, its progress bar and the
// cab-block choice. The main window's document view offers them.
class IAuditionView {
  public:
    virtual ~IAuditionView() = default;
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void SetProgress(int percent) = 0;
    // The cab block box's text, read afresh: "1", "2" or "Both".
    virtual std::string FetchCabBlockText() = 0;
};

// The six bytes that begin every preset of a bank: F0 00 01 74 <model> 77 in the device's files.
constexpr size_t BANK_HEADER_SIZE = 6;

// The name field of a preset's first name message (function 78): one character in every third
// byte from offset 14 of the message, 32 characters at most.
constexpr size_t PRESET_NAME_OFFSET = 14;
constexpr size_t PRESET_NAME_STEP = 3;
constexpr size_t PRESET_NAME_LENGTH = 32;

// The name in a preset's name message at [message, message + available): the low seven bits of
// every third byte from offset 14, 32 characters at most, codes below 20 hex left out and
// trailing spaces removed. Bytes past `available` are not read.
std::string DecodeNameField(const uint8_t* message, size_t available);

// One preset of a bank: where its bytes stand inside the bank image (from the F0 of its header
// message) and the name stored in it. It refers to the bank's bytes; it never owns a copy.
struct t_preset {
    std::string name;  // may be empty
    size_t offset = 0;
    size_t size = 0;
};

// Cuts a bank image into its presets, in the order in which they stand: a preset starts at the
// image's first byte and at every later occurrence of the image's first six bytes, and runs up
// to the next one (or to the end of the image). A header with nothing after it makes no preset.
// Only the six header bytes are looked at, never the message boundaries. Each preset is named
// by DecodePresetName.
std::vector<t_preset> CutBankIntoPresets(const std::vector<uint8_t>& bank);

// The name of the preset at [offset, offset + size) of `bank`: taken from its first message
// F0 00 01 74 <model> 78 (the bank's first five bytes then 78), one character per name byte's
// low seven bits, codes below 20 hex left out, trailing white space removed. Empty when the
// preset holds no such message. Name bytes past the end of the image are not read.
std::string DecodePresetName(const std::vector<uint8_t>& bank, size_t offset, size_t size);

// One preset of a bank as its audition lists it: its row ("A001") and the name stored in it.
struct t_bankrow {
    std::string label;
    std::string name;

    bool operator==(const t_bankrow&) const = default;
};

// The bank audition behind the dialog: the presets of one bank and the sending of one of them to
// the device's edit buffer, reported in the main view's status text and progress bar. The bank
// image is borrowed (it belongs to whoever handed the bank over) and must outlive this object.
// `slot` is the user cab slot of the send that met the bank. While names are hidden (a blind
// audition), the status names a preset by its row only.
class CBankAudition {
  public:
    CBankAudition(SyxImage& bank, CDeviceLink& link, IAuditionView& view, int slot = IR_SCRATCHPAD,
                  bool hideNames = false);
    CBankAudition(const CBankAudition&) = delete;
    CBankAudition& operator=(const CBankAudition&) = delete;

    const std::vector<t_preset>& Presets() const { return m_presets; }

    // Sends the preset of row `row` to the edit buffer, as a preset whatever its length (a row
    // never opens another audition). The sender's changes to it (edit-buffer target, model byte,
    // checksums) are kept in the bank image, so a preset sent twice goes out with the same
    // bytes. True when the preset was sent.
    bool SendPreset(size_t row);
    // Whether any row has been sent so far.
    bool SentAny() const { return !m_sent.empty(); }
    // The presets sent so far, in the order they were sent (a preset sent twice, twice).
    const std::vector<t_bankrow>& Sent() const { return m_sent; }
    // The row of a preset as the list shows it ("A001 Clean"; "A001" while names are hidden).
    std::string RowText(size_t row) const;

  private:
    // Puts what the sender left of a preset back at its place in the bank image. Should the
    // sender have changed the preset's size, the bank grows or shrinks there and the presets
    // after it move along with their bytes.
    void StoreSentBytes(size_t row, const SyxImage& sent);

    SyxImage& m_bank;
    CDeviceLink& m_link;
    IAuditionView& m_view;
    int m_slot;
    bool m_hideNames;
    std::vector<t_preset> m_presets;
    std::optional<char> m_letter;  // the bank's, when its first header names one
    std::vector<t_bankrow> m_sent;
};

extern const char* const TEXT_SENDING_PRESET;   // "Sending preset " + name
extern const char* const TEXT_PRESET_SENT;      // name + " sent successfuly"
extern const char* const TEXT_PRESET_NOT_SENT;  // "Error sending preset " + name + "\n" + error
