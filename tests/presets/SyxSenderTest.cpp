// The image sender: what a .syx image is taken for, which images are refused and with which
// text, and the exact bytes that reach the device for presets and IRs. Images are small and
// written out; the expected bytes were worked out by hand from the header layouts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "BankAuditionRecorder.h"
#include "ByteStrings.h"
#include "LinkHarness.h"
#include "RefusalTexts.h"
#include "sender/SyxSender.h"
#include "sysex/Sysex.h"

using bytes::Bytes;
using bytes::Hex;
using bytes::ToHex;

using namespace refusal;

namespace {

// A header message of the given model and function followed by one filler message (function
// 79, which closes a preset), `size` bytes in all (at least 20), or the header cut to `size`
// bytes when that is shorter.
Bytes ImageOfSize(uint8_t model, uint8_t function, size_t size) {
    // Header bytes 0 to 9 are followed by a checksum over those ten bytes and the closing F7, 12
    // bytes in all. The checksum is the XOR of the bytes with the top bit dropped: for model 03
    // and function 77 the XOR is 9E, so 1E is stored.
    Bytes image{0xF0, 0x00, 0x01, 0x74, model, function, 0x7F, 0x00, 0x00, 0x10};
    image.push_back(bytes::XorChecksum(image.data(), image.size()));
    image.push_back(0xF7);
    // Sizes up to 12 give a cut header, which the too-short cases need. A size of 11 keeps the
    // checksum and loses the F7; a size of 10 loses both.
    if (size <= image.size()) {
        image.resize(size);
        return image;
    }
    // What remains after the 12 header bytes becomes one single message. A size of 8192 leaves
    // 8180 bytes of filler, so the image holds two messages however large it is.
    const size_t filler = size - image.size();
    // Sizes 13 to 19 leave between one and seven bytes, too few for the six leading bytes, a
    // checksum and an F7. The check is an EXPECT because gtest's ASSERT macros return without a
    // value and cannot be used in a function that returns Bytes.
    EXPECT_GE(filler, 8u) << "a filler message needs at least eight bytes";
    Bytes message{0xF0, 0x00, 0x01, 0x74, model, 0x79};
    // Two bytes are held back for the checksum and the F7 pushed next, which brings the message to
    // exactly `filler` bytes. The payload is all zeros, so no F7 can appear inside it and look
    // like the end of a message.
    message.resize(filler - 2, 0x00);
    message.push_back(bytes::XorChecksum(message.data(), message.size()));
    message.push_back(0xF7);
    image.insert(image.end(), message.begin(), message.end());
    return image;
}

// Keeps one string per message, so a comparison also checks where each message begins and ends,
// which joined bytes would not show. A failure prints readable hex.
std::vector<std::string> HexMessages(const std::vector<Bytes>& messages) {
    std::vector<std::string> out;
    for (const auto& message : messages)
        out.push_back(ToHex(message));
    return out;
}

// ---------------------------------------------------------------------------------------------
// Classification

struct ClassifyCase {
    const char* name;
    // A function rather than finished bytes: the image is built when the test calls it, so a
    // failed EXPECT in ImageOfSize is reported against the running test and not while the
    // parameter list is being set up.
    std::function<Bytes()> image;
    uint8_t model;
    SyxKind kind;
};

class ClassifySyxImageTest : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifySyxImageTest, KindAndModelFromTheFirstMessage) {
    const auto image = GetParam().image();
    // For the Empty case data() may be a null pointer and the size is 0, so the classification has
    // to look at the size before it reads any byte.
    const t_syxinfo info = ClassifySyxImage(image.data(), image.size());
    EXPECT_EQ(info.kind, GetParam().kind);
    EXPECT_EQ(info.model, GetParam().model);
}

// The size cases come in pairs on either side of a limit. Models 00, 02 and 03 are presets below
// 8192 bytes and banks from there on; models 06 and 07 are presets through 16382 bytes and banks
// from 16383. Size matters only for function 77: functions 7A and 7D give an IR and a firmware
// whatever the length, once the header is complete. The last expression turns each case's name
// into the test's name, so names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Images, ClassifySyxImageTest,
    ::testing::Values(
        // Size limits of a preset, per model family.
        ClassifyCase{"Ii8191IsPreset", [] { return ImageOfSize(0x03, 0x77, 8191); }, 0x03,
                     SYX_PRESET},
        ClassifyCase{"Ii8192IsBank", [] { return ImageOfSize(0x03, 0x77, 8192); }, 0x03, SYX_BANK},
        ClassifyCase{"Model00Shares8192", [] { return ImageOfSize(0x00, 0x77, 8191); }, 0x00,
                     SYX_PRESET},
        ClassifyCase{"Model02At8192IsBank", [] { return ImageOfSize(0x02, 0x77, 8192); }, 0x02,
                     SYX_BANK},
        ClassifyCase{"Xl16382IsPreset", [] { return ImageOfSize(0x06, 0x77, 16382); }, 0x06,
                     SYX_PRESET},
        ClassifyCase{"Xl16383IsBank", [] { return ImageOfSize(0x06, 0x77, 16383); }, 0x06,
                     SYX_BANK},
        // The XL+ shares the XL's preset size.
        ClassifyCase{"XlPlusXlSizedIsPreset", [] { return ImageOfSize(0x07, 0x77, 12951); }, 0x07,
                     SYX_PRESET},
        ClassifyCase{"XlPlus16382IsPreset", [] { return ImageOfSize(0x07, 0x77, 16382); }, 0x07,
                     SYX_PRESET},
        ClassifyCase{"XlPlus16383IsBank", [] { return ImageOfSize(0x07, 0x77, 16383); }, 0x07,
                     SYX_BANK},
        // Every other model has no preset size: its preset-header images are banks.
        ClassifyCase{"Model04IsBank", [] { return ImageOfSize(0x04, 0x77, 100); }, 0x04, SYX_BANK},
        ClassifyCase{"Model05IsBank", [] { return ImageOfSize(0x05, 0x77, 100); }, 0x05, SYX_BANK},
        ClassifyCase{"Model08IsBank", [] { return ImageOfSize(0x08, 0x77, 100); }, 0x08, SYX_BANK},
        ClassifyCase{"IrHeader", [] { return Hex("F0 00 01 74 03 7A 7F 00 10 13 F7"); }, 0x03,
                     SYX_IR},
        ClassifyCase{"XlIrHeader", [] { return Hex("F0 00 01 74 06 7A 04 00 00 10 4E F7"); }, 0x06,
                     SYX_IR},
        ClassifyCase{"IrOfAnyModel", [] { return ImageOfSize(0x01, 0x7A, 100); }, 0x01, SYX_IR},
        ClassifyCase{"Firmware", [] { return Hex("F0 00 01 74 03 7D 7C 22 1D 00 38 F7"); }, 0x03,
                     SYX_FIRMWARE},
        ClassifyCase{"OtherFunction", [] { return ImageOfSize(0x01, 0x04, 100); }, 0x01,
                     SYX_UNKNOWN},
        // Bytes 2-3 are not looked at: the older manufacturer id 00 00 7D passes.
        ClassifyCase{"OldManufacturerId", [] { return Hex("F0 00 00 7D 03 77 7F 00 00 10 00 F7"); },
                     0x03, SYX_PRESET},
        // Not F0 00: unknown, taken for a II image.
        ClassifyCase{"TextFile", [] { return Bytes{'H', 'e', 'l', 'l', 'o', '\n'}; }, 0x03,
                     SYX_UNKNOWN},
        ClassifyCase{"SecondByteNot00", [] { return Hex("F0 01 01 74 06 77 7F 00 00 10 00 F7"); },
                     0x03, SYX_UNKNOWN},
        ClassifyCase{"FirstByteNotF0", [] { return Hex("F7 00 01 74 06 77 7F 00 00 10 00 F7"); },
                     0x03, SYX_UNKNOWN},
        // Too short for the header the sender would read or rewrite: unknown, never read out
        // of bounds.
        ClassifyCase{"Empty", [] { return Bytes{}; }, 0x03, SYX_UNKNOWN},
        ClassifyCase{"FiveBytes", [] { return Hex("F0 00 01 74 06"); }, 0x03, SYX_UNKNOWN},
        ClassifyCase{"PresetHeaderOf10", [] { return ImageOfSize(0x03, 0x77, 10); }, 0x03,
                     SYX_UNKNOWN},
        ClassifyCase{"PresetHeaderOf11", [] { return ImageOfSize(0x03, 0x77, 11); }, 0x03,
                     SYX_PRESET},
        ClassifyCase{"IrHeaderOf10", [] { return Hex("F0 00 01 74 03 7A 7F 00 10 13"); }, 0x03,
                     SYX_UNKNOWN},
        ClassifyCase{"IrHeaderOf11", [] { return Hex("F0 00 01 74 03 7A 7F 00 10 13 F7"); }, 0x03,
                     SYX_IR}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Compatibility

struct CompatibleCase {
    // The model of the connected device, in the same order as the arguments of CompatibleModels:
    // device first, file second.
    uint8_t device;
    uint8_t file;
    bool compatible;
};

class CompatibleModelsTest : public ::testing::TestWithParam<CompatibleCase> {};

// The mixed pair 06 and 07 is listed both ways round, since the answer must not depend on which
// one is the device. The pairs 06/08, 08/07 and 05/06 hold the rule to exactly those two models,
// so a range test such as "06 or higher" would fail here.
TEST_P(CompatibleModelsTest, SameModelOrTheXlPair) {
    EXPECT_EQ(CompatibleModels(GetParam().device, GetParam().file), GetParam().compatible);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, CompatibleModelsTest,
    ::testing::Values(CompatibleCase{0x03, 0x03, true}, CompatibleCase{0x06, 0x06, true},
                      CompatibleCase{0x07, 0x07, true}, CompatibleCase{0x00, 0x00, true},
                      CompatibleCase{0x06, 0x07, true}, CompatibleCase{0x07, 0x06, true},
                      CompatibleCase{0x03, 0x06, false}, CompatibleCase{0x06, 0x03, false},
                      CompatibleCase{0x07, 0x03, false}, CompatibleCase{0x03, 0x07, false},
                      CompatibleCase{0x06, 0x08, false}, CompatibleCase{0x08, 0x07, false},
                      CompatibleCase{0x05, 0x06, false}),
    [](const auto& info) {
        // ToHex takes a pointer and a length, so a single byte is passed by its address. The names
        // come out as Device06File07, which keeps them unique as long as no pair is listed twice.
        return "Device" + ToHex(&info.param.device, 1) + "File" + ToHex(&info.param.file, 1);
    });

// ---------------------------------------------------------------------------------------------
// The XL+ takes the XL's user cab slots and their selection values

struct SlotCase {
    uint8_t model;
    int slots;
    // What a cab block is set to when the IR went to the scratchpad. IrSendTest sees the same
    // number on the wire: 1203 is 9 * 128 + 51, sent as 33 09 00 with the low group first.
    int scratchpadValue;
    int slot5Value;
};

class UserCabSlotTest : public ::testing::TestWithParam<SlotCase> {};

TEST_P(UserCabSlotTest, CountAndSelectionValues) {
    const auto& c = GetParam();
    EXPECT_EQ(UserCabSlotCount(c.model), c.slots);
    // A slot of -1 stands for the scratchpad; the others count from 0, so 4 is the fifth slot.
    EXPECT_EQ(CabSelectionValue(c.model, -1), c.scratchpadValue);
    EXPECT_EQ(CabSelectionValue(c.model, 4), c.slot5Value);
}

// On a II the scratchpad continues the slot values: slot 4 is 136 and the scratchpad is 232, which
// is 96 higher, just as 100 is 96 above 4. On an XL the distance from 183 to 1203 is 1020, not 512
// - 4 = 508, so the same arithmetic would give 691 there. The XL scratchpad therefore needs a
// value of its own.
INSTANTIATE_TEST_SUITE_P(Models, UserCabSlotTest,
                         ::testing::Values(SlotCase{0x03, 100, 232, 136},
                                           SlotCase{0x06, 512, 1203, 183},
                                           SlotCase{0x07, 512, 1203, 183}),
                         [](const auto& info) { return "Model" + ToHex(&info.param.model, 1); });

// ---------------------------------------------------------------------------------------------
// Refusals

struct RefusalCase {
    const char* name;
    uint8_t device;
    std::function<Bytes()> image;
    // The whole text, compared letter for letter, including the newline that some of the texts end
    // with.
    const char* text;
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, RefusesWithTheTextAndSendsNothing) {
    LinkHarness device(GetParam().device);
    BankAuditionRecorder audition;
    // SendSyxImage takes the image by reference and rewrites the ones it sends, so an untouched
    // copy is needed to show that a refusal comes before any rewriting.
    const Bytes original = GetParam().image();
    SyxImage image = original;

    const SendResult result =
        SendSyxImage(device.link, image, {CAB_BLOCK_1 | CAB_BLOCK_2}, &audition);
    EXPECT_FALSE(result);

    // The false result alone does not tell a refusal from a failed MIDI send, so the outcome is
    // checked as well. Only the refusal comes with a text for the user.
    EXPECT_EQ(result.outcome, SendOutcome::Refused);
    EXPECT_EQ(result.reason, GetParam().text);
    EXPECT_TRUE(device.state.sent.empty());
    // An audition is supplied so that a refused bank, such as an XL bank on a II, is seen not to
    // reach it. Without one, a bank that was wrongly accepted would leave no trace here beyond the
    // result.
    EXPECT_TRUE(audition.banks.empty());
    EXPECT_EQ(ToHex(image), ToHex(original)) << "a refused image is left as it was";
}

// The model is judged before the kind. A text file counts as model 03, so a II calls it an unknown
// format while an XL says it is for a II; firmware follows the same order. When the models do not
// fit, the file's model picks the text: 03 gives kForIi, 06 gives kForXl, and the others here, 07
// among them, give kNotForYou. An IR skips the compatibility rule, but its model must still have a
// known header layout, which model 01 has not.
INSTANTIATE_TEST_SUITE_P(
    Images, RefusalTest,
    ::testing::Values(
        // Not F0 00: counts as a II image of unknown kind.
        RefusalCase{"TextFileToIi", 0x03, [] { return Bytes{'H', 'e', 'l', 'l', 'o', '\n'}; },
                    kUnknown},
        RefusalCase{"TextFileToXl", 0x06, [] { return Bytes{'H', 'e', 'l', 'l', 'o', '\n'}; },
                    kForIi},
        RefusalCase{"TextFileToXlPlus", 0x07, [] { return Bytes{'H', 'e', 'l', 'l', 'o', '\n'}; },
                    kForIi},
        RefusalCase{"OtherFunctionToIi", 0x03, [] { return ImageOfSize(0x03, 0x04, 100); },
                    kUnknown},
        RefusalCase{"XlPresetToIi", 0x03, [] { return ImageOfSize(0x06, 0x77, 12951); }, kForXl},
        RefusalCase{"IiPresetToXl", 0x06, [] { return ImageOfSize(0x03, 0x77, 6487); }, kForIi},
        RefusalCase{"IiPresetToXlPlus", 0x07, [] { return ImageOfSize(0x03, 0x77, 6487); }, kForIi},
        RefusalCase{"UltraPresetToIi", 0x03, [] { return ImageOfSize(0x01, 0x04, 2060); },
                    kNotForYou},
        RefusalCase{"StandardPresetToXl", 0x06, [] { return ImageOfSize(0x00, 0x04, 2060); },
                    kNotForYou},
        RefusalCase{"XlPlusPresetToIi", 0x03, [] { return ImageOfSize(0x07, 0x77, 12951); },
                    kNotForYou},
        RefusalCase{"XlPlusBankToIi", 0x03, [] { return ImageOfSize(0x07, 0x77, 16383); },
                    kNotForYou},
        RefusalCase{"IiBankToXl", 0x06, [] { return ImageOfSize(0x03, 0x77, 8192); }, kForIi},
        RefusalCase{"XlBankToIi", 0x03, [] { return ImageOfSize(0x06, 0x77, 16383); }, kForXl},
        // Firmware: the model text when it is for another model, the firmware text otherwise.
        RefusalCase{"FirmwareToIi", 0x03, [] { return ImageOfSize(0x03, 0x7D, 352); }, kFirmware},
        RefusalCase{"IiFirmwareToXl", 0x06, [] { return ImageOfSize(0x03, 0x7D, 352); }, kForIi},
        RefusalCase{"XlFirmwareToIi", 0x03, [] { return ImageOfSize(0x06, 0x7D, 352); }, kForXl},
        RefusalCase{"XlFirmwareToXlPlus", 0x07, [] { return ImageOfSize(0x06, 0x7D, 352); },
                    kFirmware},
        RefusalCase{"UltraFirmwareToIi", 0x03, [] { return ImageOfSize(0x01, 0x7D, 352); },
                    kNotForYou},
        // Too short to hold the header that would be rewritten.
        RefusalCase{"Empty", 0x03, [] { return Bytes{}; }, kUnknown},
        RefusalCase{"FiveBytes", 0x03, [] { return Hex("F0 00 01 74 03"); }, kUnknown},
        RefusalCase{"ShortPresetHeader", 0x03, [] { return ImageOfSize(0x03, 0x77, 10); },
                    kUnknown},
        RefusalCase{"ShortXlPresetHeader", 0x06, [] { return ImageOfSize(0x06, 0x77, 10); },
                    kUnknown},
        // An IR whose header layout is unknown could go out aimed at a stored slot.
        RefusalCase{
            "UltraIrToIi", 0x03,
            [] { return Hex("F0 00 01 74 01 7A 7F 11 22 32 F7 F0 00 01 74 01 7C 03 7B F7"); },
            kNotForYou},
        // An IR would be sent to any device; one too short for its header is not.
        RefusalCase{"ShortIrHeader", 0x03, [] { return Hex("F0 00 01 74 03 7A 7F 00 10 13"); },
                    kUnknown}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Presets

struct PresetCase {
    const char* name;
    uint8_t device;
    const char* image;
    // All messages expected at the device, joined into one hex string in the order sent.
    const char* sent;
};

class PresetSendTest : public ::testing::TestWithParam<PresetCase> {};

// The same expected string is compared twice, with what the device received and with the caller's
// image, because the rewriting happens in the caller's own buffer. Code that goes on using the
// image afterwards sees the edit buffer as its target and no longer the stored slot.
TEST_P(PresetSendTest, GoesToTheEditBufferWithEveryMessageRewritten) {
    LinkHarness device(GetParam().device);
    SyxImage image = Hex(GetParam().image);

    const SendResult result = SendSyxImage(device.link, image, {CAB_BLOCK_1 | CAB_BLOCK_2});
    EXPECT_EQ(result.outcome, SendOutcome::Sent);

    EXPECT_EQ(ToHex(device.SentBytes()), GetParam().sent);
    EXPECT_EQ(ToHex(image), GetParam().sent) << "the caller keeps the image as sent";
    EXPECT_TRUE(result.reason.empty());
}

// The new checksums follow from the changed bytes alone. In IiToIi 00 21 becomes 7F 00, so 40 XOR
// 21 XOR 7F gives 1E, and the other messages stay as they are because their model byte and
// checksum already fit. In XlToXlPlus the model byte goes from 06 to 07, one bit, so each later
// checksum also flips its lowest bit: 7B becomes 7A and 7F becomes 7E.
INSTANTIATE_TEST_SUITE_P(
    Images, PresetSendTest,
    ::testing::Values(
        // Stored-slot target 00 21 becomes 7F 00.
        PresetCase{"IiToIi", 0x03,
                   "F0 00 01 74 03 77 00 21 00 10 40 F7 "
                   "F0 00 01 74 03 78 01 02 03 7E F7 "
                   "F0 00 01 74 03 79 05 7A F7",
                   "F0 00 01 74 03 77 7F 00 00 10 1E F7 "
                   "F0 00 01 74 03 78 01 02 03 7E F7 "
                   "F0 00 01 74 03 79 05 7A F7"},
        // An XL preset on an XL+ takes the device's model byte in every message.
        PresetCase{"XlToXlPlus", 0x07,
                   "F0 00 01 74 06 77 00 05 00 20 51 F7 "
                   "F0 00 01 74 06 78 01 02 03 7B F7 "
                   "F0 00 01 74 06 79 05 7F F7",
                   "F0 00 01 74 07 77 7F 00 00 20 2A F7 "
                   "F0 00 01 74 07 78 01 02 03 7A F7 "
                   "F0 00 01 74 07 79 05 7E F7"},
        // Bytes 8-9 are carried over whatever they hold.
        PresetCase{"CarriesBytes8And9", 0x03,
                   "F0 00 01 74 03 77 00 21 11 22 63 F7 F0 00 01 74 03 79 05 7A F7",
                   "F0 00 01 74 03 77 7F 00 11 22 3D F7 F0 00 01 74 03 79 05 7A F7"},
        // FF in the target (early Axe-Change uploads) is overwritten like any target.
        PresetCase{"FfInTarget", 0x03,
                   "F0 00 01 74 03 77 00 FF 00 10 1E F7 F0 00 01 74 03 79 05 7A F7",
                   "F0 00 01 74 03 77 7F 00 00 10 1E F7 F0 00 01 74 03 79 05 7A F7"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PresetSendFailureTest, MidiFailureGivesFalseWithoutText) {
    LinkHarness device(0x03);
    // Calls are counted from 0, so the first message passes and the second fails. The image must
    // therefore hold at least two messages; this one has the 12-byte header and a filler message
    // of 6475 bytes.
    device.FailSendFromNow(1);
    SyxImage image = ImageOfSize(0x03, 0x77, 6487);

    const SendResult result = SendSyxImage(device.link, image, {CAB_BLOCK_1});
    EXPECT_EQ(result.outcome, SendOutcome::Failed);
    // A text is kept for refusals. An empty one with the outcome Failed lets the caller tell a
    // MIDI problem from a file that does not suit the device.
    EXPECT_TRUE(result.reason.empty());
    // Just the header was recorded: the failing message is not logged, sending stopped there, and
    // no second attempt began.
    EXPECT_EQ(device.state.sent.size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Model byte rewrite

struct RewriteCase {
    const char* name;
    const char* image;
    uint8_t model;
    const char* expected;
};

class RewriteModelByteTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(RewriteModelByteTest, RewritesInPlace) {
    Bytes image = Hex(GetParam().image);
    // Takes a pointer and a size, so it can overwrite bytes but not change the length. In
    // SendSyxImage any growing or shrinking of an IR header is thus a separate step.
    RewriteModelByte(image.data(), image.size(), GetParam().model);
    EXPECT_EQ(ToHex(image), GetParam().expected);
}

// Several inputs carry 00 as a placeholder checksum, so a correct one in the result must have been
// computed. In SingleMessage 1E would be right for model 03; going to 06 changes it by 03 XOR 06 =
// 05, which gives 1B. In LaterMessageOfAnotherModel the second F0 is not taken as a start: the
// first message keeps its 00 and the last checksum, 76, runs from the very first F0 across the F7
// in the middle.
INSTANTIATE_TEST_SUITE_P(
    Images, RewriteModelByteTest,
    ::testing::Values(
        RewriteCase{"SingleMessage", "F0 00 01 74 03 77 7F 00 00 10 00 F7", 0x06,
                    "F0 00 01 74 06 77 7F 00 00 10 1B F7"},
        RewriteCase{"ThreeMessages",
                    "F0 00 01 74 03 77 00 21 00 10 40 F7 "
                    "F0 00 01 74 03 78 01 02 03 00 F7 "
                    "F0 00 01 74 03 79 05 00 F7",
                    0x06,
                    "F0 00 01 74 06 77 00 21 00 10 45 F7 "
                    "F0 00 01 74 06 78 01 02 03 7B F7 "
                    "F0 00 01 74 06 79 05 7F F7"},
        RewriteCase{"SameModelValidChecksumsUnchanged",
                    "F0 00 01 74 06 77 7F 00 00 20 2B F7 F0 00 01 74 06 79 05 7F F7", 0x06,
                    "F0 00 01 74 06 77 7F 00 00 20 2B F7 F0 00 01 74 06 79 05 7F F7"},
        // A message that does not follow an F7 keeps its model byte, and the cut-short message
        // before it gets no checksum; it still starts the message whose checksum comes next.
        RewriteCase{"MessageNotAfterF7", "F0 00 01 74 03 78 01 55 F0 00 01 74 03 79 02 00 F7", 0x06,
                    "F0 00 01 74 06 78 01 55 F0 00 01 74 03 79 02 7D F7"},
        RewriteCase{"MessageNotAfterF7ThenOneAfterF7",
                    "F0 00 01 74 03 78 01 55 "
                    "F0 00 01 74 03 79 02 00 F7 "
                    "F0 00 01 74 03 79 03 00 F7",
                    0x06,
                    "F0 00 01 74 06 78 01 55 "
                    "F0 00 01 74 03 79 02 7D F7 "
                    "F0 00 01 74 06 79 03 79 F7"},
        // Messages are found by the image's own first five bytes: one of another model is
        // not a message start, so the last checksum covers everything from the first F0.
        RewriteCase{"LaterMessageOfAnotherModel",
                    "F0 00 01 74 03 78 01 00 F7 F0 00 01 74 05 79 02 00 F7", 0x06,
                    "F0 00 01 74 06 78 01 00 F7 F0 00 01 74 05 79 02 76 F7"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// IR header retarget

struct RetargetCase {
    const char* name;
    // The model whose header layout the image has, handed over in t_syxinfo. The device's model
    // decides the layout it is converted to.
    uint8_t file;
    uint8_t device;
    int target;  // -1: the scratchpad
    const char* image;
    const char* expected;
};

class RetargetIrHeaderTest : public ::testing::TestWithParam<RetargetCase> {};

TEST_P(RetargetIrHeaderTest, ConvertsTheHeaderOnly) {
    const auto& c = GetParam();
    // A SyxImage, not a pointer and a size, because the conversion may insert or remove a byte and
    // the caller's image has to change length with it.
    SyxImage image = Hex(c.image);
    // Built by hand instead of calling ClassifySyxImage, so the test depends on the conversion
    // alone, and the too-short image can still be presented as an IR, which classification would
    // call unknown.
    const t_syxinfo info{c.file, SYX_IR};

    // A slot sent to an XL is split into two groups of seven bits, high one first: 300 is 2 * 128
    // + 44 and becomes 02 2C, 511 becomes 03 7F, and the scratchpad, 512, becomes 04 00. A II
    // takes one byte, with 64 (100) for the scratchpad. Only the slot field and the header's
    // checksum change. The model byte stays the file's own, even in IiToXlScratchpad, since
    // RewriteModelByte is what replaces it. The 00 checksum of the following data message must
    // survive, which shows that it was not recomputed.
    RetargetIrHeader(info, c.device, c.target, image);
    EXPECT_EQ(ToHex(image), c.expected);
}

// Headers carry distinct bytes in the positions that are only carried over (11 22), and a data
// message follows that must come through untouched.
INSTANTIATE_TEST_SUITE_P(
    Pairs, RetargetIrHeaderTest,
    ::testing::Values(
        RetargetCase{"IiToIiScratchpad", 0x03, 0x03, -1,
                     "F0 00 01 74 03 7A 7F 11 22 00 F7 F0 00 01 74 03 7B 01 02 00 F7",
                     "F0 00 01 74 03 7A 64 11 22 2B F7 F0 00 01 74 03 7B 01 02 00 F7"},
        RetargetCase{"IiToIiSlot5", 0x03, 0x03, 4,
                     "F0 00 01 74 03 7A 7F 11 22 00 F7 F0 00 01 74 03 7B 01 02 00 F7",
                     "F0 00 01 74 03 7A 04 11 22 4B F7 F0 00 01 74 03 7B 01 02 00 F7"},
        RetargetCase{"IiToIiSlot100", 0x03, 0x03, 99,
                     "F0 00 01 74 03 7A 7F 11 22 00 F7 F0 00 01 74 03 7B 01 02 00 F7",
                     "F0 00 01 74 03 7A 63 11 22 2C F7 F0 00 01 74 03 7B 01 02 00 F7"},
        // Grows by one: the slot takes two bytes, high group first.
        RetargetCase{"IiToXlScratchpad", 0x03, 0x06, -1,
                     "F0 00 01 74 03 7A 7F 11 22 00 F7 F0 00 01 74 03 7B 01 02 00 F7",
                     "F0 00 01 74 03 7A 04 00 11 22 4B F7 F0 00 01 74 03 7B 01 02 00 F7"},
        RetargetCase{"IiToXlSlot301", 0x03, 0x06, 300,
                     "F0 00 01 74 03 7A 7F 11 22 00 F7 F0 00 01 74 03 7B 01 02 00 F7",
                     "F0 00 01 74 03 7A 02 2C 11 22 61 F7 F0 00 01 74 03 7B 01 02 00 F7"},
        RetargetCase{"IiToXlSlot512", 0x03, 0x06, 511,
                     "F0 00 01 74 03 7A 7F 11 22 00 F7 F0 00 01 74 03 7B 01 02 00 F7",
                     "F0 00 01 74 03 7A 03 7F 11 22 33 F7 F0 00 01 74 03 7B 01 02 00 F7"},
        RetargetCase{"XlToXlScratchpad", 0x06, 0x06, -1,
                     "F0 00 01 74 06 7A 01 05 11 22 00 F7 F0 00 01 74 03 7B 01 02 00 F7",
                     "F0 00 01 74 06 7A 04 00 11 22 4E F7 F0 00 01 74 03 7B 01 02 00 F7"},
        RetargetCase{"XlToXlSlot1", 0x06, 0x06, 0,
                     "F0 00 01 74 06 7A 01 05 11 22 00 F7 F0 00 01 74 03 7B 01 02 00 F7",
                     "F0 00 01 74 06 7A 00 00 11 22 4A F7 F0 00 01 74 03 7B 01 02 00 F7"},
        RetargetCase{"XlToXlSlot512", 0x06, 0x06, 511,
                     "F0 00 01 74 06 7A 01 05 11 22 00 F7 F0 00 01 74 03 7B 01 02 00 F7",
                     "F0 00 01 74 06 7A 03 7F 11 22 36 F7 F0 00 01 74 03 7B 01 02 00 F7"},
        // Shrinks by one: the low slot byte (05) is dropped.
        RetargetCase{"XlToIiScratchpad", 0x06, 0x03, -1,
                     "F0 00 01 74 06 7A 01 05 11 22 00 F7 F0 00 01 74 03 7B 01 02 00 F7",
                     "F0 00 01 74 06 7A 64 11 22 2E F7 F0 00 01 74 03 7B 01 02 00 F7"},
        RetargetCase{"XlToIiSlot5", 0x06, 0x03, 4,
                     "F0 00 01 74 06 7A 01 05 11 22 00 F7 F0 00 01 74 03 7B 01 02 00 F7",
                     "F0 00 01 74 06 7A 04 11 22 4E F7 F0 00 01 74 03 7B 01 02 00 F7"},
        // The XL+ has the XL's 2-byte layout, as a file and as a device.
        RetargetCase{"XlPlusToXl", 0x07, 0x06, -1, "F0 00 01 74 07 7A 01 05 11 22 00 F7",
                     "F0 00 01 74 07 7A 04 00 11 22 4F F7"},
        RetargetCase{"XlToXlPlus", 0x06, 0x07, -1, "F0 00 01 74 06 7A 01 05 11 22 00 F7",
                     "F0 00 01 74 06 7A 04 00 11 22 4E F7"},
        RetargetCase{"IiToXlPlusSlot5", 0x03, 0x07, 4, "F0 00 01 74 03 7A 7F 11 22 00 F7",
                     "F0 00 01 74 03 7A 00 04 11 22 4B F7"},
        RetargetCase{"XlPlusToIiScratchpad", 0x07, 0x03, -1, "F0 00 01 74 07 7A 01 05 11 22 00 F7",
                     "F0 00 01 74 07 7A 64 11 22 2F F7"},
        // Every other pair is left alone.
        RetargetCase{"UltraToIi", 0x01, 0x03, -1, "F0 00 01 74 01 7A 7F 11 22 00 F7",
                     "F0 00 01 74 01 7A 7F 11 22 00 F7"},
        // Shorter than any header: not touched.
        RetargetCase{"TooShort", 0x06, 0x06, -1, "F0 00 01 74 06 7A 01 05 11 22",
                     "F0 00 01 74 06 7A 01 05 11 22"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// IRs: cab selection, then the retargeted image

const char* const kIiIr =
    "F0 00 01 74 03 7A 7F 11 22 30 F7 F0 00 01 74 03 7B 01 02 7E F7 F0 00 01 74 03 7C 03 79 F7";
// The same IR as kIiIr in the XL's layout: model 06, two slot bytes (01 05) and matching
// checksums, with the carried bytes 11 22 and the payloads unchanged. Sent to the same device and
// slot, both images must therefore end up as identical bytes, and the expected strings below
// repeat for that reason.
const char* const kXlIr =
    "F0 00 01 74 06 7A 01 05 11 22 4E F7 F0 00 01 74 06 7B 01 02 7B F7 "
    "F0 00 01 74 06 7C 03 7C F7";

struct IrCase {
    const char* name;
    uint8_t device;
    int slot;  // -1: no slot chosen, the scratchpad
    // One bit per cab block. With both set, two selections go out, block 1 before block 2.
    uint8_t cabFlags;
    const char* image;
    // One hex string for each selection message expected ahead of the IR, in order; empty when no
    // block is chosen.
    std::vector<std::string> selections;
    const char* ir;  // the IR as sent
};

class IrSendTest : public ::testing::TestWithParam<IrCase> {};

TEST_P(IrSendTest, SelectsTheCabBlocksThenSendsTheRetargetedIr) {
    const auto& c = GetParam();
    LinkHarness device(c.device);
    SyxImage image = Hex(c.image);

    // The options are the block flags and then the slot. Tests that leave the slot out get the
    // scratchpad, the same as passing -1.
    const SendResult result = SendSyxImage(device.link, image, {c.cabFlags, c.slot});
    EXPECT_EQ(result.outcome, SendOutcome::Sent);

    const auto& sent = device.state.sent;
    // Must stop the test when it fails: the next two lines step an iterator forward by this many
    // messages, which would run past the end of a shorter list.
    ASSERT_GE(sent.size(), c.selections.size());
    // The selections are compared message by message. The IR that follows is joined first, so this
    // test fixes its bytes and their order but not how they were divided into send calls.
    const std::vector<Bytes> selections(sent.begin(), sent.begin() + c.selections.size());
    const std::vector<Bytes> ir(sent.begin() + c.selections.size(), sent.end());
    EXPECT_EQ(HexMessages(selections), c.selections);
    Bytes irBytes;
    for (const auto& message : ir)
        irBytes.insert(irBytes.end(), message.begin(), message.end());
    EXPECT_EQ(ToHex(irBytes), c.ir);
    EXPECT_EQ(ToHex(image), c.ir) << "the caller keeps the image as sent, grown or shrunk";
    EXPECT_TRUE(result.reason.empty());
}

// The selection carries the value in groups of seven bits with the low group first, the reverse of
// the IR header's slot. For slot 4 on a II, 136 is 1 * 128 + 8 and appears as 08 01 00, while the
// header holds just 04; for the XL scratchpad 1203 appears as 33 09 00, while the header holds 04
// 00. The bytes 6C and 6D are blocks 108 and 109. The selection's model byte is the device's, so
// its checksum differs between an XL and an XL+ (56 and 57).
INSTANTIATE_TEST_SUITE_P(
    Targets, IrSendTest,
    ::testing::Values(
        IrCase{"IiIrToXlScratchpadBothBlocks",
               0x06,
               -1,
               CAB_BLOCK_1 | CAB_BLOCK_2,
               kIiIr,
               {"F0 00 01 74 06 02 6C 00 00 00 33 09 00 01 56 F7",
                "F0 00 01 74 06 02 6D 00 00 00 33 09 00 01 57 F7"},
               "F0 00 01 74 06 7A 04 00 11 22 4E F7 F0 00 01 74 06 7B 01 02 7B F7 "
               "F0 00 01 74 06 7C 03 7C F7"},
        IrCase{"IiIrToIiScratchpadBothBlocks",
               0x03,
               -1,
               CAB_BLOCK_1 | CAB_BLOCK_2,
               kIiIr,
               {"F0 00 01 74 03 02 6C 00 00 00 68 01 00 01 00 F7",
                "F0 00 01 74 03 02 6D 00 00 00 68 01 00 01 01 F7"},
               "F0 00 01 74 03 7A 64 11 22 2B F7 F0 00 01 74 03 7B 01 02 7E F7 "
               "F0 00 01 74 03 7C 03 79 F7"},
        // "/slot" and the menu's fifth item: slot 4 counted from 0, value 132 + 4.
        IrCase{"IiIrToIiSlot5BothBlocks",
               0x03,
               4,
               CAB_BLOCK_1 | CAB_BLOCK_2,
               kIiIr,
               {"F0 00 01 74 03 02 6C 00 00 00 08 01 00 01 60 F7",
                "F0 00 01 74 03 02 6D 00 00 00 08 01 00 01 61 F7"},
               "F0 00 01 74 03 7A 04 11 22 4B F7 F0 00 01 74 03 7B 01 02 7E F7 "
               "F0 00 01 74 03 7C 03 79 F7"},
        IrCase{"IiIrToXlSlot5Block1",
               0x06,
               4,
               CAB_BLOCK_1,
               kIiIr,
               {"F0 00 01 74 06 02 6C 00 00 00 37 01 00 01 5A F7"},
               "F0 00 01 74 06 7A 00 04 11 22 4E F7 F0 00 01 74 06 7B 01 02 7B F7 "
               "F0 00 01 74 06 7C 03 7C F7"},
        IrCase{"XlIrToIiScratchpadBlock2",
               0x03,
               -1,
               CAB_BLOCK_2,
               kXlIr,
               {"F0 00 01 74 03 02 6D 00 00 00 68 01 00 01 01 F7"},
               "F0 00 01 74 03 7A 64 11 22 2B F7 F0 00 01 74 03 7B 01 02 7E F7 "
               "F0 00 01 74 03 7C 03 79 F7"},
        IrCase{"XlIrToXlScratchpadBlock1",
               0x06,
               -1,
               CAB_BLOCK_1,
               kXlIr,
               {"F0 00 01 74 06 02 6C 00 00 00 33 09 00 01 56 F7"},
               "F0 00 01 74 06 7A 04 00 11 22 4E F7 F0 00 01 74 06 7B 01 02 7B F7 "
               "F0 00 01 74 06 7C 03 7C F7"},
        // An XL+ takes the XL's cab values and its IR header layout.
        IrCase{"IiIrToXlPlusScratchpadBlock1",
               0x07,
               -1,
               CAB_BLOCK_1,
               kIiIr,
               {"F0 00 01 74 07 02 6C 00 00 00 33 09 00 01 57 F7"},
               "F0 00 01 74 07 7A 04 00 11 22 4F F7 F0 00 01 74 07 7B 01 02 7A F7 "
               "F0 00 01 74 07 7C 03 7D F7"},
        // Flags with neither block bit ("12" typed into the box): no selection at all.
        IrCase{"NoCabBlock",
               0x03,
               -1,
               12,
               kIiIr,
               {},
               "F0 00 01 74 03 7A 64 11 22 2B F7 F0 00 01 74 03 7B 01 02 7E F7 "
               "F0 00 01 74 03 7C 03 79 F7"}),
    [](const auto& info) { return std::string(info.param.name); });

// The selection only makes the device play the IR's slot; the IR itself is still worth storing. A
// failed selection is thus skipped and does not affect the result, in contrast to a failed IR
// message in the next test.
TEST(IrSendFailureTest, FailedCabSelectionDoesNotStopTheIr) {
    LinkHarness device(0x03);
    device.FailSendFromNow(0);  // the block 108 selection
    SyxImage image = Hex(kIiIr);

    EXPECT_TRUE(SendSyxImage(device.link, image, {CAB_BLOCK_1 | CAB_BLOCK_2}));

    // Two selections and three IR messages make five calls, and the failed one is not recorded,
    // which leaves four. Fewer would make the indexing below invalid, hence the ASSERT.
    ASSERT_EQ(device.state.sent.size(), 4u);  // block 109, then the three IR messages
    // Block 109 is still selected, so one failed selection does not cancel the other.
    EXPECT_EQ(ToHex(device.state.sent[0]), "F0 00 01 74 03 02 6D 00 00 00 68 01 00 01 01 F7");
    EXPECT_EQ(ToHex(device.state.sent[1]), "F0 00 01 74 03 7A 64 11 22 2B F7");
}

TEST(IrSendFailureTest, FailedIrGivesFalseWithoutText) {
    LinkHarness device(0x06);
    // Calls 0 and 1 are the two selections, so the count depends on both block flags being passed
    // below. With a single block, call 2 would be the IR's second message.
    device.FailSendFromNow(2);  // the IR header, after both selections
    SyxImage image = Hex(kIiIr);

    const SendResult result = SendSyxImage(device.link, image, {CAB_BLOCK_1 | CAB_BLOCK_2});
    EXPECT_EQ(result.outcome, SendOutcome::Failed);
    EXPECT_TRUE(result.reason.empty());
}

// ---------------------------------------------------------------------------------------------
// Cab block flags from the box's text

struct FlagsCase {
    const char* text;
    uint8_t flags;
};

class CabBlockFlagsTest : public ::testing::TestWithParam<FlagsCase> {};

// The steps have an order that the last cases pin down: read the leading number, keep its low
// eight bits, then turn 0 into both blocks. 257 keeps 1 and means block 1. 256 keeps 0 and so
// gives 3; if 0 were tested before the cut, 256 would pass through as no block at all. "Both" has
// no leading number and reaches 3 by the same way as an empty box.
TEST_P(CabBlockFlagsTest, NumberOrBoth) {
    EXPECT_EQ(CabBlockFlagsFromText(GetParam().text), GetParam().flags);
}

INSTANTIATE_TEST_SUITE_P(Texts, CabBlockFlagsTest,
                         ::testing::Values(FlagsCase{"1", 1}, FlagsCase{"2", 2},
                                           FlagsCase{"Both", 3},
                                           // an empty box reads as 0: both blocks
                                           FlagsCase{"", 3}, FlagsCase{"0", 3},
                                           // the leading number counts, whatever follows
                                           FlagsCase{"12x", 12}, FlagsCase{"2 ", 2},
                                           // only the low eight bits reach the flags
                                           FlagsCase{"256", 3}, FlagsCase{"257", 1}),
                         [](const auto& info) {
                             // The prefix gives the empty text a usable name as well.
                             std::string name = "Text_";
                             for (const char* p = info.param.text; *p; ++p) {
                                 // Characters that gtest does not accept in a test name become
                                 // underscores, so "2 " is named Text_2_ and stays apart from
                                 // Text_2. The cast is needed because isalnum is undefined for a
                                 // negative char.
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

// ---------------------------------------------------------------------------------------------
// Files

TEST(SendSyxFileTest, MissingFileFailsWithoutText) {
    LinkHarness device(0x03);

    const SendResult result =
        SendSyxFile(device.link, "/nonexistent/toneferry/preset.syx", {CAB_BLOCK_1});

    // A file that cannot be read has an outcome of its own, apart from Refused, which is about the
    // content, and Failed, which is about the MIDI send. The text is empty, so a caller has to go
    // by the outcome to explain it.
    EXPECT_EQ(result.outcome, SendOutcome::Unreadable);
    EXPECT_TRUE(result.reason.empty());
    EXPECT_TRUE(device.state.sent.empty());
}

TEST(SendSyxFileTest, ReadsTheWholeFileAndSendsIt) {
    const std::string path = ::testing::TempDir() + "toneferry_send_file_test.syx";
    const Bytes file = Hex("F0 00 01 74 03 77 00 21 00 10 40 F7 F0 00 01 74 03 79 05 7A F7");
    {
        // The stream lives in a block of its own so that it is flushed and closed before
        // SendSyxFile opens the same path. Binary mode keeps the bytes from being translated on
        // platforms that treat text files differently.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<long>(file.size()));
    }
    LinkHarness device(0x03);

    const SendResult sent = SendSyxFile(device.link, path, {CAB_BLOCK_1});
    // Removed before the checks, so the file does not stay behind when one of them fails.
    std::remove(path.c_str());

    EXPECT_TRUE(sent);
    // The stored-slot target 00 21 arrives as 7F 00, so a file goes through the same rewriting as
    // an image held in memory.
    EXPECT_EQ(ToHex(device.SentBytes()),
              "F0 00 01 74 03 77 7F 00 00 10 1E F7 F0 00 01 74 03 79 05 7A F7");
}

// ---------------------------------------------------------------------------------------------
// Banks

TEST(BankTest, CompatibleBankGoesToTheAuditionUnchanged) {
    LinkHarness device(0x03);
    BankAuditionRecorder audition;
    // The smallest size that counts as a II bank; one byte less would be a preset and would be
    // sent to the device.
    const Bytes bank = ImageOfSize(0x03, 0x77, 8192);
    SyxImage image = bank;

    const SendResult result =
        SendSyxImage(device.link, image, {CAB_BLOCK_1 | CAB_BLOCK_2}, &audition);
    EXPECT_EQ(result.outcome, SendOutcome::BankAuditioned);

    ASSERT_EQ(audition.banks.size(), 1u);
    EXPECT_TRUE(bytes::SameBytes(bank, audition.banks[0]));
    // The hand-over comes before any rewriting: neither the audition's copy nor the caller's image
    // has a new target or checksum, so the presets can still be cut out of the original bytes.
    EXPECT_TRUE(bytes::SameBytes(bank, image));
    EXPECT_TRUE(device.state.sent.empty());
    EXPECT_TRUE(result.reason.empty());
}

// The audition sends its presets as the send that met the bank would have: to the same slot.
TEST(BankTest, TheAuditionGetsTheCabSlotOfTheSend) {
    LinkHarness device(0x03);
    BankAuditionRecorder audition;
    SyxImage image = ImageOfSize(0x03, 0x77, 8192);

    // The result is true even though nothing has been sent to the device by this call; for a bank,
    // success means that it was handed over.
    EXPECT_TRUE(SendSyxImage(device.link, image, {CAB_BLOCK_1, 4}, &audition));

    EXPECT_EQ(audition.slots, std::vector<int>{4});
}

TEST(BankTest, XlPlusBankOnAnXlGoesToTheAudition) {
    LinkHarness device(0x06);
    BankAuditionRecorder audition;
    // 16383 bytes is the smallest XL+ bank. The XL and the XL+ accept each other's banks just as
    // they do presets, while a II refuses this same image.
    SyxImage image = ImageOfSize(0x07, 0x77, 16383);

    EXPECT_TRUE(SendSyxImage(device.link, image, {CAB_BLOCK_1}, &audition));

    EXPECT_EQ(audition.banks.size(), 1u);
    EXPECT_TRUE(device.state.sent.empty());
}

// The audition sends single presets while the outer call waits; each of those sends has its own
// result, and the outer call's is the bank's hand-over.
TEST(BankTest, APresetSentDuringTheAuditionKeepsItsOwnResult) {
    LinkHarness device(0x03);
    BankAuditionRecorder audition;
    SendResult inner;
    // Runs while the outer SendSyxImage is still waiting for the audition, so the two sends are
    // nested on one link. The inner one is given an XL preset on a II, chosen because it ends
    // differently from the outer call.
    audition.during = [&](SyxImage&) {
        SyxImage preset = ImageOfSize(0x06, 0x77, 12951);
        inner = SendSyxImage(device.link, preset, {CAB_BLOCK_1});
    };
    SyxImage bank = ImageOfSize(0x03, 0x77, 8192);

    const SendResult outer = SendSyxImage(device.link, bank, {CAB_BLOCK_1}, &audition);

    // Each result is a returned value. If it were kept in a place shared by both calls, the
    // refusal from the inner send would show up here in place of the bank's outcome.
    EXPECT_EQ(outer.outcome, SendOutcome::BankAuditioned);
    EXPECT_EQ(inner.outcome, SendOutcome::Refused);
    EXPECT_EQ(inner.reason, kForXl);
}

TEST(BankTest, WithoutAnAuditionABankIsStillAccepted) {
    LinkHarness device(0x03);
    SyxImage image = ImageOfSize(0x03, 0x77, 8192);

    // The audition argument is optional. Without one the bank is dropped quietly and the result is
    // still true, so a caller that wants banks heard has to pass an audition.
    EXPECT_TRUE(SendSyxImage(device.link, image, {CAB_BLOCK_1}));
    EXPECT_TRUE(device.state.sent.empty());
}

// ---------------------------------------------------------------------------------------------
// Sending the same image twice (an archive item held in memory and re-sent)

struct ResendCase {
    const char* name;
    uint8_t device;
    const char* image;
};

class ResendTest : public ::testing::TestWithParam<ResendCase> {};

// The first send changes the image in the caller's memory, so the second starts from a different
// input. That works because the model byte and the header layout change together: after IiIrOnXl
// the image says 06 and has two slot bytes, and it is then retargeted as an XL IR with no change
// of length. If it still said 03, a second slot byte would be inserted.
TEST_P(ResendTest, SecondSendGivesTheSameBytes) {
    LinkHarness device(GetParam().device);
    SyxImage image = Hex(GetParam().image);

    ASSERT_TRUE(SendSyxImage(device.link, image, {CAB_BLOCK_1 | CAB_BLOCK_2}));
    // A copy, not a reference, because the list is cleared on the next line to leave just the
    // second send's messages.
    const auto first = device.state.sent;
    device.state.sent.clear();
    ASSERT_TRUE(SendSyxImage(device.link, image, {CAB_BLOCK_1 | CAB_BLOCK_2}));

    EXPECT_EQ(HexMessages(device.state.sent), HexMessages(first));
}

INSTANTIATE_TEST_SUITE_P(Images, ResendTest,
                         ::testing::Values(ResendCase{"IiPreset", 0x03,
                                                      "F0 00 01 74 03 77 00 21 00 10 40 F7 "
                                                      "F0 00 01 74 03 78 01 02 03 7E F7 "
                                                      "F0 00 01 74 03 79 05 7A F7"},
                                           // grows on the first send, then is an XL IR
                                           ResendCase{"IiIrOnXl", 0x06, kIiIr},
                                           ResendCase{"XlIrOnIi", 0x03, kXlIr}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A send that failed only on a late cycle of the MIDI system is sent again from its start, once

const char* const kIiPreset =
    "F0 00 01 74 03 77 00 21 00 10 40 F7 F0 00 01 74 03 78 01 02 03 7E F7 "
    "F0 00 01 74 03 79 05 7A F7";

struct LateCycleCase {
    const char* name;
    int slot;  // -1: no slot chosen
    const char* image;
    const char* asSent;
    // The count runs on through the second attempt. With {1, 3} call 0 passes, call 1 fails, the
    // second attempt starts at call 2 and fails at call 3.
    std::vector<int> failingCalls;  // SendMessage calls of the image, counted from its first
    SendFailure kind;
    // Whether the send as a whole succeeded, after the second attempt if there was one.
    bool expectSent;
    // Times the image's first message went out (the first attempt's included).
    int expectStarts;
};

class LateCycleResendTest : public ::testing::TestWithParam<LateCycleCase> {};

TEST_P(LateCycleResendTest, SendsTheImageAgainOnceAndOnlyForALateCycle) {
    const auto& c = GetParam();
    LinkHarness device(0x03);
    SyxImage image = Hex(c.image);
    const Bytes asSent = Hex(c.asSent);
    // Has to be known before the failures are set up: an IR sent with one block flag is preceded
    // by one selection, and a preset by none.
    const bool ir = ClassifySyxImage(image.data(), image.size()).kind == SYX_IR;
    // An IR is preceded by one cab selection (block 1 only).
    std::vector<int> calls;
    for (int call : c.failingCalls)
        calls.push_back(call + (ir ? 1 : 0));
    // The numbers are shifted past the selection first. For an IR {2, 4} becomes calls 3 and 5:
    // call 0 is the selection, 1 to 3 the first attempt, 4 and 5 the second. The two starts
    // expected there hold only if the cab selection is not repeated with the IR.
    device.FailSendsFromNow(calls, c.kind);

    std::ostringstream errors;
    // Standard error is captured by swapping the stream's buffer. The old buffer must go back
    // before `errors` is destroyed, or std::cerr would be left writing to a buffer that no longer
    // exists; it is restored before the first check, so failures print as usual.
    std::streambuf* const saved = std::cerr.rdbuf(errors.rdbuf());
    const bool sent = SendSyxImage(device.link, image, {CAB_BLOCK_1, c.slot}).Ok();
    std::cerr.rdbuf(saved);
    EXPECT_EQ(sent, c.expectSent);
    // The second send is told on standard error, in one line, whatever became of it.
    EXPECT_EQ(errors.str(),
              c.kind == SendFailure::LateCycle ? std::string(TEXT_SENT_AGAIN) + "\n" : "");

    // The first message as it is sent, through its first F7; the + 1 keeps the F7 itself. The
    // search is for a uint8_t so that it compares with the elements' own type.
    const Bytes header(asSent.begin(), std::find(asSent.begin(), asSent.end(), uint8_t{0xF7}) + 1);
    // Counts how many attempts got their first message out. A message that failed is not recorded,
    // which is why EditBufferLateAtTheStart expects one start although there were two attempts.
    int starts = 0;
    for (const auto& message : device.state.sent)
        starts += message == header ? 1 : 0;
    EXPECT_EQ(starts, c.expectStarts);
    // The link counts the second attempt itself and not its success, so a send that was late twice
    // also gives 1. Other kinds of failure leave the count at 0.
    EXPECT_EQ(device.link.LateCycleResends(), c.kind == SendFailure::LateCycle ? 1u : 0u);
    if (c.expectSent) {
        // The last attempt went out whole, from its first message to its last.
        const Bytes all = device.SentBytes();
        // Keeps the iterator below from stepping back past the beginning of the recorded bytes.
        ASSERT_GE(all.size(), asSent.size());
        // Compares the tail, since an IR's selection and the remains of the first attempt come
        // before it. In EditBufferLateOnce 44 bytes were recorded: the 12-byte header from the
        // first attempt, then the whole image of 32 bytes.
        EXPECT_EQ(ToHex(Bytes(all.end() - static_cast<std::ptrdiff_t>(asSent.size()), all.end())),
                  ToHex(asSent));
    }
}

// kIiPreset with its target 00 21 replaced by 7F 00 and the header checksum going from 40 to 1E.
// The file is already model 03, so the other two messages are the same as in the input.
const char* const kIiPresetToEditBuffer =
    "F0 00 01 74 03 77 7F 00 00 10 1E F7 F0 00 01 74 03 78 01 02 03 7E F7 "
    "F0 00 01 74 03 79 05 7A F7";
// kIiIr with the slot byte 7F replaced by 64, so the checksum 30 becomes 30 XOR 7F XOR 64 = 2B.
const char* const kIiIrToScratchpad =
    "F0 00 01 74 03 7A 64 11 22 2B F7 F0 00 01 74 03 7B 01 02 7E F7 F0 00 01 74 03 7C 03 79 F7";
// As above with slot byte 04, the fifth slot counted from 0, which gives the checksum 4B.
const char* const kIiIrToSlot5 =
    "F0 00 01 74 03 7A 04 11 22 4B F7 F0 00 01 74 03 7B 01 02 7E F7 F0 00 01 74 03 7C 03 79 F7";

// The images have three messages each, so call 1 fails in the middle and call 2 on the last
// message. After a late call the whole image starts over, because continuing from the failed
// message would leave the device with an interrupted dump. With failure kind Other or DeviceLost
// the send ends at once, so a single start is expected and nothing is written to standard error.
INSTANTIATE_TEST_SUITE_P(
    Targets, LateCycleResendTest,
    ::testing::Values(
        LateCycleCase{"EditBufferLateOnce",
                      -1,
                      kIiPreset,
                      kIiPresetToEditBuffer,
                      {1},
                      SendFailure::LateCycle,
                      true,
                      2},
        LateCycleCase{"ScratchpadLateOnce",
                      -1,
                      kIiIr,
                      kIiIrToScratchpad,
                      {2},
                      SendFailure::LateCycle,
                      true,
                      2},
        LateCycleCase{"SlotLateOnce", 4, kIiIr, kIiIrToSlot5, {1}, SendFailure::LateCycle, true, 2},
        // Late on the first message itself: nothing of it went out, the second send is whole.
        LateCycleCase{"EditBufferLateAtTheStart",
                      -1,
                      kIiPreset,
                      kIiPresetToEditBuffer,
                      {0},
                      SendFailure::LateCycle,
                      true,
                      1},
        // The second send is late too: the failure is reported, and there is no third.
        LateCycleCase{"EditBufferLateTwice",
                      -1,
                      kIiPreset,
                      kIiPresetToEditBuffer,
                      {1, 3},
                      SendFailure::LateCycle,
                      false,
                      2},
        LateCycleCase{
            "SlotLateTwice", 4, kIiIr, kIiIrToSlot5, {2, 4}, SendFailure::LateCycle, false, 2},
        // Any other failure is never sent again.
        LateCycleCase{"EditBufferOtherFailure",
                      -1,
                      kIiPreset,
                      kIiPresetToEditBuffer,
                      {1},
                      SendFailure::Other,
                      false,
                      1},
        LateCycleCase{"ScratchpadDeviceLost",
                      -1,
                      kIiIr,
                      kIiIrToScratchpad,
                      {1},
                      SendFailure::DeviceLost,
                      false,
                      1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
