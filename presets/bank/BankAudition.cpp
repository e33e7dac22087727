/*
 * Cuts a bank image into presets and sends them one at a time, keeping the image and the preset
 * list in step. The constructor builds the list once; SendPreset then copies one preset out, hands
 * the copy to the sender and writes the result back through StoreSentBytes. Offsets and sizes in
 * m_presets refer to the borrowed image, so resizing it elsewhere during an audition would leave
 * them pointing at the wrong bytes.
 */
#include "BankAudition.h"

#include <algorithm>

#include "BankRows.h"
#include "link/DeviceLink.h"
#include "sysex/Sysex.h"

const char* const TEXT_SENDING_PRESET = "Sending preset ";
const char* const TEXT_PRESET_SENT = " sent successfuly";
const char* const TEXT_PRESET_NOT_SENT = "Error sending preset ";

namespace {

// The first position p in [from, last] at which `pattern` stands in `bytes`; `npos` when none.
size_t FindPattern(const std::vector<uint8_t>& bytes, const uint8_t* pattern, size_t from,
                   size_t last) {
    // The second condition keeps the six-byte comparison inside the buffer. When `from` is already
    // past `last`, nothing is compared and the result is npos.
    for (size_t p = from; p <= last && p + BANK_HEADER_SIZE <= bytes.size(); ++p) {
        if (std::equal(pattern, pattern + BANK_HEADER_SIZE, bytes.begin() + p))
            return p;
    }
    return std::string::npos;
}

}  // namespace

std::string DecodeNameField(const uint8_t* message, size_t available) {
    std::string name;
    for (size_t i = 0; i < PRESET_NAME_LENGTH; ++i) {
        // Reads offsets 14, 17, 20 and so on up to 107; a message cut short gives the characters
        // found so far.
        const size_t at = PRESET_NAME_OFFSET + PRESET_NAME_STEP * i;
        if (at >= available)
            break;
        const char code = static_cast<char>(message[at] & 0x7F);
        if (code >= 0x20)
            name += code;
    }
    // With nothing but spaces, or nothing at all, find_last_not_of gives npos; adding 1 wraps it
    // to 0 and the whole name is erased.
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

std::string DecodePresetName(const std::vector<uint8_t>& bank, size_t offset, size_t size) {
    if (bank.size() < BANK_HEADER_SIZE || offset >= bank.size())
        return {};
    // The size is clipped before the offset is added, so an oversized `size` cannot overflow the
    // sum.
    const size_t end = std::min(bank.size() - offset, size) + offset;
    if (end - offset < BANK_HEADER_SIZE)
        return {};
    uint8_t pattern[BANK_HEADER_SIZE];
    std::copy_n(bank.begin(), BANK_HEADER_SIZE - 1, pattern);
    pattern[BANK_HEADER_SIZE - 1] = FN_PRESET_NAME;

    // The last start allowed leaves room for all six bytes before `end`, so the name message of
    // the following preset is not taken for this one's.
    const size_t message = FindPattern(bank, pattern, offset, end - BANK_HEADER_SIZE);
    if (message == std::string::npos)
        return {};
    return DecodeNameField(bank.data() + message, bank.size() - message);
}

std::vector<t_preset> CutBankIntoPresets(const std::vector<uint8_t>& bank) {
    std::vector<t_preset> presets;
    if (bank.size() < BANK_HEADER_SIZE)
        return presets;
    const size_t last = bank.size() - BANK_HEADER_SIZE;
    size_t start = 0;
    for (;;) {
        // The search begins after the current header, or it would find that header again and never
        // advance. In a 20-byte image with headers at 0 and 14, `last` is 14: the first pass
        // stores offset 0, size 14; the second finds nothing and, as start equals last, stores
        // nothing.
        const size_t next = FindPattern(bank, bank.data(), start + BANK_HEADER_SIZE, last);
        const size_t end = next == std::string::npos ? bank.size() : next;
        // A header at the very end of the image, with nothing after it, is not a preset.
        if (next != std::string::npos || start != last)
            presets.push_back({DecodePresetName(bank, start, end - start), start, end - start});
        if (next == std::string::npos)
            return presets;
        start = next;
    }
}

// m_presets is declared before m_letter, so the list is already built when BankLetter reads it;
// swapping the declarations would break this.
CBankAudition::CBankAudition(SyxImage& bank, CDeviceLink& link, IAuditionView& view, int slot,
                             bool hideNames)
    : m_bank(bank),
      m_link(link),
      m_view(view),
      m_slot(slot),
      m_hideNames(hideNames),
      m_presets(CutBankIntoPresets(bank)),
      m_letter(BankLetter(bank, m_presets)) {}

std::string CBankAudition::RowText(size_t row) const {
    if (row >= m_presets.size())
        return {};
    return BankRowText(m_letter, row, m_hideNames ? std::string() : m_presets[row].name);
}

bool CBankAudition::SendPreset(size_t row) {
    if (row >= m_presets.size())
        return false;
    // A blind audition names the preset by its row.
    const std::string name = m_hideNames ? BankRowText(m_letter, row, {}) : m_presets[row].name;
    m_view.SetStatusText(TEXT_SENDING_PRESET + name);
    m_view.SetProgress(0);
    const uint8_t cabFlags = CabBlockFlagsFromText(m_view.FetchCabBlockText());

    // The sender works on an image of its own: it gets the preset's bytes, and whatever it
    // leaves of them goes back into the bank.
    const auto first = m_bank.begin() + static_cast<std::ptrdiff_t>(m_presets[row].offset);
    SyxImage preset(first, first + static_cast<std::ptrdiff_t>(m_presets[row].size));
    const SendResult result = SendBankPreset(m_link, preset, {cabFlags, m_slot});
    // Done before the result is looked at, so the sender's changes are kept after a failed send as
    // well.
    StoreSentBytes(row, preset);

    if (result.Ok()) {
        // The stored name is recorded even while names are hidden; only the status text and
        // RowText leave it out.
        m_sent.push_back({BankRowText(m_letter, row, {}), m_presets[row].name});
        m_view.SetProgress(100);
        m_view.SetStatusText(name + TEXT_PRESET_SENT);
    } else {
        m_view.SetStatusText(TEXT_PRESET_NOT_SENT + name + "\n" + result.reason);
    }
    return result.Ok();
}

void CBankAudition::StoreSentBytes(size_t row, const SyxImage& sent) {
    t_preset& preset = m_presets[row];
    // Positions are computed afresh from begin() at each use, because an insert may move the
    // buffer and invalidate older iterators.
    const auto at = [this](size_t offset) {
        return m_bank.begin() + static_cast<std::ptrdiff_t>(offset);
    };
    const size_t kept = std::min(sent.size(), preset.size);
    std::copy_n(sent.begin(), kept, at(preset.offset));
    if (sent.size() == preset.size)
        return;

    if (sent.size() > preset.size) {
        m_bank.insert(at(preset.offset + kept), sent.begin() + static_cast<std::ptrdiff_t>(kept),
                      sent.end());
    } else {
        m_bank.erase(at(preset.offset + kept), at(preset.offset + preset.size));
    }
    // Needs the old preset.size, which is why that is updated last. If 100 bytes became 103, a
    // following preset at offset 500 moves to 503. Later offsets are at least preset.size, so the
    // unsigned subtraction does not wrap.
    for (size_t later = row + 1; later < m_presets.size(); ++later)
        m_presets[later].offset = m_presets[later].offset - preset.size + sent.size();
    preset.size = sent.size();
}
