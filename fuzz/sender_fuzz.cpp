// The image sender over a fake device: classification, the image check, the model and target
// rewrites and the send itself, with banks auditioned through the bank audition. Whatever the
// image, what reaches the device keeps the rules in CheckOutgoingMessage, and an image refused
// has sent nothing and says why.
//
// Input: byte 0 picks the device (03, 06 or 07), bytes 1-2 the IR target (byte 1 >= 80: the
// scratchpad, else a user slot), byte 3 the cab blocks and the bank row; the rest is the image.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FakeMidiBackend.h"
#include "FuzzSupport.h"
#include "bank/BankAudition.h"
#include "link/DeviceLink.h"
#include "sender/SyxSender.h"

namespace {

constexpr size_t kSettingsSize = 4;
constexpr uint8_t kModels[] = {MODEL_AXEFX_II, MODEL_AXEFX_II_XL, MODEL_AXEFX_II_XL_PLUS};

class SilentAuditionView : public IAuditionView {
  public:
    explicit SilentAuditionView(std::string cabText) : m_cabText(std::move(cabText)) {}
    void SetStatusText(const std::string&) override {}
    void SetProgress(int) override {}
    std::string FetchCabBlockText() override { return m_cabText; }

  private:
    std::string m_cabText;
};

// Auditions a bank as the window would: the chosen row, then the first one again.
class RowPicker : public IBankAuditionHandler {
  public:
    RowPicker(CDeviceLink& link, uint8_t choice) : m_link(link), m_choice(choice) {}
    bool RunBankAudition(SyxImage& bank, int slot) override {
        SilentAuditionView view((m_choice & 0x40) ? "2" : "Both");
        CBankAudition audition(bank, m_link, view, slot);
        const size_t count = audition.Presets().size();
        if (count == 0)
            return false;
        audition.SendPreset(m_choice % count);
        audition.SendPreset(0);
        audition.SendPreset(count);  // past the last row: refused without sending
        return audition.SentAny();
    }

  private:
    CDeviceLink& m_link;
    uint8_t m_choice;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kSettingsSize)
        return 0;
    const uint8_t model = kModels[data[0] % 3];
    int slot = IR_SCRATCHPAD;
    if (!(data[1] & 0x80))
        slot = (((data[1] & 0x7F) << 8) | data[2]) % UserCabSlotCount(model);
    const uint8_t cabFlags = static_cast<uint8_t>((data[3] & 3) == 0 ? 3 : data[3] & 3);

    FakeMidiBackend::State state;
    fuzz::SilentPrompts prompts;
    CDeviceLink link(std::make_unique<FakeMidiBackend>(state), prompts);
    fuzz::Require(ConnectFakeDevice(link, state, model), "the fake device did not connect");

    RowPicker banks(link, data[3]);
    SyxImage image(data + kSettingsSize, data + size);
    const SendResult result = SendSyxImage(link, image, {cabFlags, slot}, &banks);

    const fuzz::t_irtarget target{model, slot};
    for (const auto& message : state.sent)
        fuzz::CheckOutgoingMessage(message, target);
    if (!result.Ok()) {
        fuzz::Require(state.sent.empty(), "a refused image sent something");
        fuzz::Require(!result.reason.empty(), "an image was refused without a reason");
    }
    return 0;
}
