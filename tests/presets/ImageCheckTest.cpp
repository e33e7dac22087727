// What of an image reaches the device: a preset through its closing 79 message, an IR through
// its 7C message, nothing after; and a damaged image refused whole before anything goes out,
// never mended by the sender's rewrites. Small images are written out message by message (every
// checksum right unless a case says otherwise); the real dumps show the same on the device's
// own files.

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "BankAuditionRecorder.h"
#include "ByteStrings.h"
#include "LinkHarness.h"
#include "RealFixtures.h"
#include "sender/ImageCheck.h"
#include "sender/SyxSender.h"

using bytes::Bytes;
using bytes::Hex;
using bytes::ToHex;

namespace {

// A II preset: header (stored preset 00 05), a name message and the closing 79 message.
const char* const kHeader = "F0 00 01 74 03 77 00 05 00 20 54 F7 ";
const char* const kName = "F0 00 01 74 03 78 01 02 03 7E F7 ";
const char* const kEnd = "F0 00 01 74 03 79 05 00 7A F7 ";
// Editor messages that follow some presets: one well formed, one (function 0E) without a
// right checksum.
const char* const kEditor = "F0 00 01 74 03 29 01 2E F7 F0 00 01 74 03 0E 01 02 03 55 F7 ";
// A II IR: header (scratchpad), a data message and the closing 7C message; and the header of
// another IR that names user slot 5.
const char* const kIrHeader = "F0 00 01 74 03 7A 7F 00 10 13 F7 ";
const char* const kIrData = "F0 00 01 74 03 7B 01 02 7E F7 ";
const char* const kIrEnd = "F0 00 01 74 03 7C 03 79 F7 ";
const char* const kIrHeaderSlot5 = "F0 00 01 74 03 7A 04 00 10 68 F7 ";

std::string Join(std::initializer_list<const char*> parts) {
    std::string text;
    for (const char* part : parts)
        text += part;
    return text;
}

const std::string kPreset = Join({kHeader, kName, kEnd});
const std::string kIr = Join({kIrHeader, kIrData, kIrEnd});

// ---------------------------------------------------------------------------------------------
// The check itself

struct CheckCase {
    const char* name;
    std::string image;
    uint8_t closing;
    bool dataBytes;
    ImageDamage damage;
    size_t message;  // the damaged message; for a whole image, how many messages it sends
};

class CheckSyxImageTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckSyxImageTest, FindsThePartToSendOrTheFirstDamage) {
    const auto& c = GetParam();
    const Bytes image = Hex(c.image);
    const t_imagecheck check = CheckSyxImage(image.data(), image.size(), c.closing, c.dataBytes);

    EXPECT_EQ(check.damage, c.damage);
    if (c.damage == ImageDamage::None) {
        ASSERT_LE(check.length, image.size());
        const Bytes part(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(check.length));
        EXPECT_EQ(bytes::MessagesOf(part).size(), c.message);
        EXPECT_EQ(part.back(), 0xF7);
    } else {
        EXPECT_EQ(check.message, c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Images, CheckSyxImageTest,
    ::testing::Values(
        CheckCase{"WholePreset", kPreset, 0x79, true, ImageDamage::None, 3},
        // Whatever follows the closing message is not looked at, damaged or not.
        CheckCase{"EditorMessagesAfterThePreset", kPreset + kEditor, 0x79, true, ImageDamage::None,
                  3},
        CheckCase{"LineEndAfterThePreset", kPreset + "0D 0A", 0x79, true, ImageDamage::None, 3},
        CheckCase{"ZeroAfterThePreset", kPreset + "00", 0x79, true, ImageDamage::None, 3},
        CheckCase{"TwoIrsBackToBack", kIr + kIrHeaderSlot5 + kIrData + kIrEnd, 0x7C, true,
                  ImageDamage::None, 3},
        // A header may hold FF in the target that the rewrite replaces: only the check of the
        // rewritten image looks at the data bytes.
        CheckCase{"FfInTargetBeforeTheRewrite",
                  Join({"F0 00 01 74 03 77 00 FF 00 20 2E F7 ", kName, kEnd}), 0x79, false,
                  ImageDamage::None, 3},
        CheckCase{"FfInTargetAsSent", Join({"F0 00 01 74 03 77 00 FF 00 20 2E F7 ", kName, kEnd}),
                  0x79, true, ImageDamage::HighDataByte, 1},
        CheckCase{"StatusByteInsideAMessage",
                  Join({kHeader, "F0 00 01 74 03 78 01 C2 03 3E F7 ", kEnd}), 0x79, true,
                  ImageDamage::HighDataByte, 2},
        // Cut short: no closing message, or the image ends inside a message.
        CheckCase{"PresetWithoutItsEnd", Join({kHeader, kName}), 0x79, true, ImageDamage::CutShort,
                  2},
        CheckCase{"IrWithoutItsEnd", Join({kIrHeader, kIrData}), 0x7C, true, ImageDamage::CutShort,
                  2},
        CheckCase{"PresetForTheIrsEnd", kPreset, 0x7C, true, ImageDamage::CutShort, 3},
        CheckCase{"CutJustAfterAnF0", Join({kHeader, kName, "F0"}), 0x79, true, ImageDamage::NoEnd,
                  3},
        CheckCase{"LastF7Missing", Join({kHeader, kName, "F0 00 01 74 03 79 05 00 7A"}), 0x79, true,
                  ImageDamage::NoEnd, 3},
        CheckCase{"LastF7ReplacedByALineEnd",
                  Join({kHeader, kName, "F0 00 01 74 03 79 05 00 7A 0A"}), 0x79, true,
                  ImageDamage::NoEnd, 3},
        CheckCase{"NextMessageBeforeTheF7",
                  Join({"F0 00 01 74 03 77 00 05 00 20 54 ", kName, kEnd}), 0x79, true,
                  ImageDamage::NoEnd, 1},
        CheckCase{"BytesBetweenMessages", Join({kHeader, "0D 0A ", kName, kEnd}), 0x79, true,
                  ImageDamage::NoStart, 2},
        CheckCase{"HeaderThenRandomBytes", Join({kHeader, "9C 33 01 F7 ", kEnd}), 0x79, true,
                  ImageDamage::NoStart, 2},
        CheckCase{"FlippedDataByte", Join({kHeader, "F0 00 01 74 03 78 01 03 03 7E F7 ", kEnd}),
                  0x79, false, ImageDamage::BadChecksum, 2},
        CheckCase{"WrongChecksumOfTheEnd", Join({kHeader, kName, "F0 00 01 74 03 79 05 00 7B F7"}),
                  0x79, false, ImageDamage::BadChecksum, 3},
        CheckCase{"MessageTooShort", Join({kHeader, "F0 00 01 74 F7 ", kEnd}), 0x79, false,
                  ImageDamage::TooShort, 2},
        // Only the first header is pointed at the edit buffer or the chosen IR location: a
        // further one would write where it points.
        CheckCase{"SecondPresetHeader", Join({kHeader, kName, kHeader, kEnd}), 0x79, true,
                  ImageDamage::ExtraHeader, 3},
        CheckCase{"IrHeaderInsideAPreset", Join({kHeader, kIrHeaderSlot5, kEnd}), 0x79, true,
                  ImageDamage::ExtraHeader, 2},
        CheckCase{"PresetHeaderInsideAnIr", Join({kIrHeader, kHeader, kIrEnd}), 0x7C, true,
                  ImageDamage::ExtraHeader, 2},
        CheckCase{"FirmwareInsideAPreset", Join({kHeader, "F0 00 01 74 03 7D 01 7A F7 ", kEnd}),
                  0x79, true, ImageDamage::ExtraHeader, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Damaged images through the sender: refused with the message named, nothing sent (not even an
// IR's cab selection), the image left as it was.

struct DamagedCase {
    const char* name;
    uint8_t device;
    bool slot;  // IRs only: "/slot" chose user slot 5
    std::string image;
    const char* text;
};

class DamagedImageTest : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedImageTest, IsRefusedBeforeAnythingGoesOut) {
    const auto& c = GetParam();
    LinkHarness device(c.device);
    BankAuditionRecorder audition;
    const Bytes original = Hex(c.image);
    SyxImage image = original;

    const SendResult result = SendSyxImage(
        device.link, image, {CAB_BLOCK_1 | CAB_BLOCK_2, c.slot ? 4 : IR_SCRATCHPAD}, &audition);
    EXPECT_FALSE(result);

    EXPECT_EQ(result.reason, c.text);
    EXPECT_TRUE(device.state.sent.empty());
    EXPECT_TRUE(audition.banks.empty());
    EXPECT_EQ(ToHex(image), ToHex(original));
}

INSTANTIATE_TEST_SUITE_P(
    Images, DamagedImageTest,
    ::testing::Values(
        DamagedCase{"PresetCutShort", 0x03, false, Join({kHeader, kName}),
                    "This file is damaged and was not sent\nThe preset is cut short after message "
                    "2"},
        DamagedCase{"PresetCutJustAfterAnF0", 0x03, false, Join({kHeader, kName, "F0"}),
                    "This file is damaged and was not sent\nMessage 3 does not end with F7"},
        DamagedCase{"FlippedDataByte", 0x03, false,
                    Join({kHeader, "F0 00 01 74 03 78 01 03 03 7E F7 ", kEnd}),
                    "This file is damaged and was not sent\nMessage 2 has a wrong checksum"},
        // The model rewrite would otherwise give this message a checksum over the damage.
        DamagedCase{"FlippedDataByteOnAnotherModel", 0x06, false,
                    "F0 00 01 74 06 77 00 05 00 20 51 F7 F0 00 01 74 06 78 01 02 03 7A F7 "
                    "F0 00 01 74 06 79 05 7F F7",
                    "This file is damaged and was not sent\nMessage 2 has a wrong checksum"},
        DamagedCase{"HeaderThenRandomBytes", 0x03, false, Join({kHeader, "9C 33 01 F7 ", kEnd}),
                    "This file is damaged and was not sent\nMessage 2 does not start with F0"},
        DamagedCase{"StatusByteInsideAMessage", 0x03, false,
                    Join({kHeader, "F0 00 01 74 03 78 01 C2 03 3E F7 ", kEnd}),
                    "This file is damaged and was not sent\nMessage 2 holds a byte above 7F"},
        DamagedCase{"IrCutShort", 0x03, false, Join({kIrHeader, kIrData}),
                    "This file is damaged and was not sent\nThe IR is cut short after message 2"},
        DamagedCase{"IrToASlotWithAWrongChecksum", 0x06, true,
                    Join({kIrHeader, "F0 00 01 74 03 7B 01 02 7F F7 ", kIrEnd}),
                    "This file is damaged and was not sent\nMessage 2 has a wrong checksum"},
        DamagedCase{"IrToASlotWithASecondIrHeader", 0x03, true,
                    Join({kIrHeader, kIrHeaderSlot5, kIrData, kIrEnd}),
                    "This file is damaged and was not sent\nMessage 2 begins another preset, IR "
                    "or firmware"}),
    [](const auto& info) { return std::string(info.param.name); });

// The specified refusals come first: a damaged file for another model, or a damaged firmware,
// keeps its own text.
TEST(DamagedImageTest, ModelAndFirmwareRefusalsKeepTheirTexts) {
    LinkHarness xl(0x06);
    SyxImage preset = Hex(Join({kHeader, kName}));
    const SendResult toXl = SendSyxImage(xl.link, preset, {CAB_BLOCK_1});
    EXPECT_FALSE(toXl);
    EXPECT_EQ(toXl.reason, "This file is for AxeFX II model\n");

    LinkHarness ii(0x03);
    SyxImage firmware = Hex("F0 00 01 74 03 7D 7C 22 1D 00 00 F7 F0 00");
    const SendResult toIi = SendSyxImage(ii.link, firmware, {CAB_BLOCK_1});
    EXPECT_FALSE(toIi);
    EXPECT_EQ(toIi.reason, "I can only send IRs, presets or banks\nThis file is a firmware");
}

// ---------------------------------------------------------------------------------------------
// Only the preset, or the first IR

TEST(SentPartTest, APresetGoesOutThroughItsClosingMessageOnly) {
    LinkHarness device(0x03);
    const std::string tail = std::string(kEditor) + "0D 0A";
    SyxImage image = Hex(kPreset + tail);

    EXPECT_TRUE(SendSyxImage(device.link, image, {CAB_BLOCK_1}));

    const std::string sent = Join({"F0 00 01 74 03 77 7F 00 00 20 2E F7 ", kName, kEnd});
    EXPECT_EQ(ToHex(device.SentBytes()) + " ", sent);
    // The caller keeps the image as sent, and what followed as it was.
    EXPECT_EQ(ToHex(image), ToHex(Hex(sent + tail)));
}

TEST(SentPartTest, TheSecondOfTwoIrsNeverGoesOut) {
    LinkHarness device(0x03);
    SyxImage image = Hex(kIr + kIrHeaderSlot5 + kIrData + kIrEnd);

    EXPECT_TRUE(SendSyxImage(device.link, image, {CAB_BLOCK_1}));

    ASSERT_EQ(device.state.sent.size(), 4u);  // the cab selection, then the first IR
    EXPECT_EQ(ToHex(device.state.sent[1]), "F0 00 01 74 03 7A 64 00 10 08 F7");
    for (const auto& message : device.state.sent)
        EXPECT_NE(ToHex(message), "F0 00 01 74 03 7A 04 00 10 68 F7");
}

// ---------------------------------------------------------------------------------------------
// Real dumps

Bytes ReadFixture(const std::string& tail) {
    std::ifstream in(real_fixtures::Path(tail), std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot open " << tail;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct RealCase {
    const char* file;
    uint8_t closing;
    size_t messages;  // the messages that go out
};

class RealImageCheckTest : public ::testing::TestWithParam<RealCase> {
  protected:
    void SetUp() override {
        if (!real_fixtures::Present())
            REAL_FIXTURES_MISSING();
    }
};

// Every II and XL preset and IR of the fixtures is whole, as read and as the sender would send
// it (the FF in p000279's target is replaced by the rewrite).
TEST_P(RealImageCheckTest, PassesTheCheck) {
    const Bytes file = ReadFixture(GetParam().file);
    ASSERT_FALSE(file.empty());
    const t_imagecheck check = CheckSyxImage(file.data(), file.size(), GetParam().closing, false);
    ASSERT_TRUE(check.ok()) << ImageDamageText(check, GetParam().closing);
    const Bytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(check.length));
    EXPECT_EQ(bytes::MessagesOf(part).size(), GetParam().messages);

    const uint8_t device = file[4] == 0x03 ? 0x03 : 0x06;
    LinkHarness link(device);
    SyxImage image = file;
    const SendResult result = SendSyxImage(link.link, image, {CAB_BLOCK_1});
    EXPECT_TRUE(result);
    EXPECT_TRUE(result.reason.empty());
    const Bytes sent = link.SentBytes();
    const t_imagecheck asSent = CheckSyxImage(sent.data(), sent.size(), GetParam().closing, true);
    EXPECT_TRUE(asSent.ok()) << ImageDamageText(asSent, GetParam().closing);
}

INSTANTIATE_TEST_SUITE_P(
    Dumps, RealImageCheckTest,
    ::testing::Values(
        RealCase{"one_amp.syx", 0x79, 34}, RealCase{"tone_match_preset.syx", 0x79, 34},
        RealCase{"p002913_SAVAGE120II.syx", 0x79, 34},
        RealCase{"p000286_CureSeventeenVibro.syx", 0x79, 34},
        RealCase{"p000279_ComeUndone.syx", 0x79, 34},
        RealCase{"p000300_SAW21SomebodytoLove.syx", 0x79, 34},
        RealCase{"p000446_VaiToLive.syx", 0x79, 34},
        // 41 messages: the last seven are editor messages and stay behind.
        RealCase{"p001223_Decent12String.syx", 0x79, 34}, RealCase{"FreakIR.syx", 0x7C, 66},
        RealCase{"p002231_gtrbody_ultrares.syx", 0x7C, 66},
        RealCase{"p002547_PRSCleanwSauce.syx", 0x79, 66}, RealCase{"p002555_90sRack.syx", 0x79, 66},
        RealCase{"p002584_RicardoTeixeira_HarmoPitcher.syx", 0x79, 66}),
    [](const auto& info) {
        std::string name;
        for (const char* p = info.param.file; *p && *p != '.'; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// Every preset of the two real banks passes the check as the bank audition cuts it.
TEST(RealBankCheckTest, EveryPresetOfTheBanksIsWhole) {
    if (!real_fixtures::Present())
        REAL_FIXTURES_MISSING();
    for (const char* file : {"V12_Bank_A.syx", "p001135_vanilla_amps.syx"}) {
        const Bytes bank = ReadFixture(file);
        size_t offset = 0;
        int presets = 0;
        while (offset < bank.size()) {
            const t_imagecheck check =
                CheckSyxImage(bank.data() + offset, bank.size() - offset, 0x79, false);
            ASSERT_TRUE(check.ok())
                << file << " preset " << presets + 1 << ": " << ImageDamageText(check, 0x79);
            offset += check.length;
            ++presets;
        }
        EXPECT_EQ(presets, 128) << file;
    }
}

// Two real IRs back to back, the second aimed at user slot 5: only the first goes out, to the
// scratchpad.
TEST(RealSentPartTest, TheSecondOfTwoRealIrsNeverGoesOut) {
    if (!real_fixtures::Present())
        REAL_FIXTURES_MISSING();
    const Bytes first = ReadFixture("FreakIR.syx");
    Bytes second = ReadFixture("p002231_gtrbody_ultrares.syx");
    ASSERT_GT(second.size(), 11u);
    second[6] = 0x04;
    second[9] = bytes::XorChecksum(second.data(), 9);
    SyxImage image = bytes::Concat({first, second});
    LinkHarness device(0x03);

    EXPECT_TRUE(SendSyxImage(device.link, image, {CAB_BLOCK_1}));

    ASSERT_EQ(device.state.sent.size(), 1u + 66u);
    size_t headers = 0;
    for (const auto& message : device.state.sent) {
        if (message.size() > 6 && message[5] == 0x7A) {
            ++headers;
            EXPECT_EQ(message[6], 100) << "the scratchpad";
        }
    }
    EXPECT_EQ(headers, 1u);
}

}  // namespace
