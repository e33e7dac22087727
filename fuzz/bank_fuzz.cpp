// Cutting a bank into its presets, naming them, and sending presets of it (which writes the
// sent bytes back into the bank) over a fake device.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FakeMidiBackend.h"
#include "FuzzSupport.h"
#include "bank/BankAudition.h"
#include "link/DeviceLink.h"

namespace {

constexpr size_t kRowsSent = 4;

class SilentAuditionView : public IAuditionView {
  public:
    void SetStatusText(const std::string&) override {}
    void SetProgress(int) override {}
    std::string FetchCabBlockText() override { return "Both"; }
};

// The presets follow each other from the bank's first byte, each at least a header long, and
// the last one ends at the bank's end (or just before a bare header there). Names are
// printable, at most 32 characters, with no trailing space.
void CheckCut(const std::vector<uint8_t>& bank, const std::vector<t_preset>& presets) {
    if (bank.size() < BANK_HEADER_SIZE) {
        fuzz::Require(presets.empty(), "presets cut from less than a header");
        return;
    }
    size_t expected = 0;
    for (const t_preset& preset : presets) {
        fuzz::Require(preset.offset == expected, "the presets do not follow each other");
        fuzz::Require(preset.size > 0 && preset.offset + preset.size <= bank.size(),
                      "a preset lies outside the bank");
        fuzz::Require(std::equal(bank.begin(), bank.begin() + BANK_HEADER_SIZE,
                                 bank.begin() + static_cast<std::ptrdiff_t>(preset.offset)),
                      "a preset does not begin with the bank's header");
        fuzz::Require(preset.name.size() <= PRESET_NAME_LENGTH, "a name is too long");
        for (char c : preset.name) {
            const auto code = static_cast<unsigned char>(c);
            fuzz::Require(code >= 0x20 && code <= 0x7F, "a name holds a control character");
        }
        fuzz::Require(preset.name.empty() || preset.name.back() != ' ', "a name ends with a space");
        expected = preset.offset + preset.size;
    }
    fuzz::Require(expected == bank.size() || expected + BANK_HEADER_SIZE == bank.size(),
                  "the presets do not reach the end of the bank");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bank(data, data + size);
    CheckCut(bank, CutBankIntoPresets(bank));
    if (size < BANK_HEADER_SIZE)
        return 0;

    // A device of the bank's own model, so that its presets are sent rather than refused.
    const uint8_t model = (data[4] == MODEL_AXEFX_II_XL || data[4] == MODEL_AXEFX_II_XL_PLUS)
                              ? data[4]
                              : MODEL_AXEFX_II;
    FakeMidiBackend::State state;
    fuzz::SilentPrompts prompts;
    CDeviceLink link(std::make_unique<FakeMidiBackend>(state), prompts);
    fuzz::Require(ConnectFakeDevice(link, state, model), "the fake device did not connect");
    SilentAuditionView view;
    CBankAudition audition(bank, link, view);
    CheckCut(bank, audition.Presets());
    const size_t rows = audition.Presets().size();
    for (size_t row = 0; row < rows && row < kRowsSent; ++row) {
        audition.SendPreset(row);
        // What was sent is written back into the bank: the presets still cover it.
        const auto& presets = audition.Presets();
        fuzz::Require(presets.size() == rows, "a send changed the number of presets");
        size_t end = 0;
        for (const t_preset& preset : presets) {
            fuzz::Require(preset.offset == end, "a send left the presets apart");
            end = preset.offset + preset.size;
        }
        fuzz::Require(end <= bank.size(), "a send left a preset outside the bank");
    }
    for (const auto& message : state.sent)
        fuzz::CheckOutgoingMessage(message, {model, -1});
    return 0;
}
