// Real .syx dumps (presets, banks, IRs, a firmware excerpt and files of older models, described
// in the fixtures folder's MANIFEST.md) read from disk and sent to a fake II, XL and XL+. The
// expected output is derived here from each file's own bytes: only the messages through a
// preset's closing 79 message (an IR's 7C message) go out, every one takes the device's model
// byte and a fresh checksum, a preset's header points at the edit buffer, and an IR's header is
// converted to the device's slot layout.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BankAuditionRecorder.h"
#include "ByteStrings.h"
#include "LinkHarness.h"
#include "sender/SyxSender.h"

#include "RealFixtures.h"
#include "RefusalTexts.h"

using bytes::Bytes;
using bytes::ToHex;
using namespace refusal;

namespace {

bool FixturesPresent() {
    return real_fixtures::Present();
}

Bytes ReadFixture(const std::string& name) {
    std::ifstream in(real_fixtures::Path(name), std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot open " << name;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every message with the model byte `model` and its checksum recomputed.
Bytes WithModel(const Bytes& image, uint8_t model) {
    Bytes out;
    for (auto message : bytes::MessagesOf(image)) {
        message[4] = model;
        message[message.size() - 2] = bytes::XorChecksum(message.data(), message.size() - 2);
        out.insert(out.end(), message.begin(), message.end());
    }
    return out;
}

// The messages of `image` through the first one of function `closing`.
Bytes ThroughClosingMessage(const Bytes& image, uint8_t closing) {
    Bytes out;
    for (const auto& message : bytes::MessagesOf(image)) {
        out.insert(out.end(), message.begin(), message.end());
        if (message.size() > 5 && message[5] == closing)
            break;
    }
    return out;
}

Bytes ExpectedPreset(const Bytes& file, uint8_t device) {
    Bytes out = WithModel(ThroughClosingMessage(file, 0x79), device);
    out[6] = 0x7F;  // the edit buffer
    out[7] = 0x00;
    out[10] = bytes::XorChecksum(out.data(), 10);
    return out;
}

// The IR fixtures are II IRs (1-byte slot header), sent to the scratchpad.
Bytes ExpectedIiIr(const Bytes& file, uint8_t device) {
    Bytes out = WithModel(ThroughClosingMessage(file, 0x7C), device);
    if (device == 0x03) {
        out[6] = 100;
        out[9] = bytes::XorChecksum(out.data(), 9);
    } else {  // the XL and the XL+
        out.insert(out.begin() + 6, 0x00);
        out[6] = 0x04;  // 512, high group first
        out[7] = 0x00;
        out[10] = bytes::XorChecksum(out.data(), 10);
    }
    return out;
}

enum class Outcome { Preset, Ir, Bank, Refused };

struct Handling {
    Outcome outcome;
    const char* text = nullptr;  // refusals only
};

const Handling kPreset{Outcome::Preset};
const Handling kIr{Outcome::Ir};
const Handling kBank{Outcome::Bank};
Handling Refused(const char* text) {
    return {Outcome::Refused, text};
}

struct FixtureRow {
    const char* file;
    uint8_t model;
    SyxKind kind;
    Handling onIi;      // device model 03
    Handling onXl;      // device model 06
    Handling onXlPlus;  // device model 07
};

// One row per file of MANIFEST.md.
const std::vector<FixtureRow>& FixtureTable() {
    static const std::vector<FixtureRow> rows = {
        // II presets: sent to a II, refused by an XL or XL+ as II files.
        {"one_amp.syx", 0x03, SYX_PRESET, kPreset, Refused(kForIi), Refused(kForIi)},
        {"tone_match_preset.syx", 0x03, SYX_PRESET, kPreset, Refused(kForIi), Refused(kForIi)},
        {"p002913_SAVAGE120II.syx", 0x03, SYX_PRESET, kPreset, Refused(kForIi), Refused(kForIi)},
        {"p000286_CureSeventeenVibro.syx", 0x03, SYX_PRESET, kPreset, Refused(kForIi),
         Refused(kForIi)},
        // FF in the header's target: still a preset, sent with 7F 00.
        {"p000279_ComeUndone.syx", 0x03, SYX_PRESET, kPreset, Refused(kForIi), Refused(kForIi)},
        {"p000300_SAW21SomebodytoLove.syx", 0x03, SYX_PRESET, kPreset, Refused(kForIi),
         Refused(kForIi)},
        {"p000446_VaiToLive.syx", 0x03, SYX_PRESET, kPreset, Refused(kForIi), Refused(kForIi)},
        // Trailing editor messages, one with a bad checksum: sent through its 79 message only.
        {"p001223_Decent12String.syx", 0x03, SYX_PRESET, kPreset, Refused(kForIi), Refused(kForIi)},
        // II banks.
        {"V12_Bank_A.syx", 0x03, SYX_BANK, kBank, Refused(kForIi), Refused(kForIi)},
        {"p001135_vanilla_amps.syx", 0x03, SYX_BANK, kBank, Refused(kForIi), Refused(kForIi)},
        // II IRs go to any device.
        {"FreakIR.syx", 0x03, SYX_IR, kIr, kIr, kIr},
        {"p002231_gtrbody_ultrares.syx", 0x03, SYX_IR, kIr, kIr, kIr},
        // II firmware: the firmware text on a II, the model text elsewhere.
        {"axefx2_10p02__EXCERPT_first3msgs.syx", 0x03, SYX_FIRMWARE, Refused(kFirmware),
         Refused(kForIi), Refused(kForIi)},
        // XL presets: sent to an XL or XL+.
        {"p002547_PRSCleanwSauce.syx", 0x06, SYX_PRESET, Refused(kForXl), kPreset, kPreset},
        {"p002555_90sRack.syx", 0x06, SYX_PRESET, Refused(kForXl), kPreset, kPreset},
        {"p002584_RicardoTeixeira_HarmoPitcher.syx", 0x06, SYX_PRESET, Refused(kForXl), kPreset,
         kPreset},
        // Ultra and Standard dumps (function 04) belong to no Axe-Fx II.
        {"p000372_SRVCLEANOVERDRIVE.syx", 0x01, SYX_UNKNOWN, Refused(kNotForYou),
         Refused(kNotForYou), Refused(kNotForYou)},
        {"p000383_OrdinaryACOUSTIC.syx", 0x00, SYX_UNKNOWN, Refused(kNotForYou),
         Refused(kNotForYou), Refused(kNotForYou)},
        {"p000393_Ir-FinalFantasy.syx", 0x00, SYX_UNKNOWN, Refused(kNotForYou), Refused(kNotForYou),
         Refused(kNotForYou)},
    };
    return rows;
}

// The cab selections that precede an IR sent to the scratchpad with both cab blocks chosen.
const std::map<uint8_t, std::vector<std::string>> kScratchpadSelections = {
    {0x03,
     {"F0 00 01 74 03 02 6C 00 00 00 68 01 00 01 00 F7",
      "F0 00 01 74 03 02 6D 00 00 00 68 01 00 01 01 F7"}},
    {0x06,
     {"F0 00 01 74 06 02 6C 00 00 00 33 09 00 01 56 F7",
      "F0 00 01 74 06 02 6D 00 00 00 33 09 00 01 57 F7"}},
    {0x07,
     {"F0 00 01 74 07 02 6C 00 00 00 33 09 00 01 57 F7",
      "F0 00 01 74 07 02 6D 00 00 00 33 09 00 01 56 F7"}},
};

// The IR header both II IR fixtures carry (F0 00 01 74 03 7A 7F 00 10 13 F7), as sent.
const std::map<uint8_t, std::string> kIrHeaderSent = {
    {0x03, "F0 00 01 74 03 7A 64 00 10 08 F7"},     // scratchpad 100
    {0x06, "F0 00 01 74 06 7A 04 00 00 10 6D F7"},  // scratchpad 512, one byte longer
    {0x07, "F0 00 01 74 07 7A 04 00 00 10 6C F7"},  // the XL's layout
};

struct RealCase {
    FixtureRow row;
    uint8_t device;
    Handling handling;
};

std::vector<RealCase> AllCases() {
    std::vector<RealCase> cases;
    for (const auto& row : FixtureTable()) {
        cases.push_back({row, 0x03, row.onIi});
        cases.push_back({row, 0x06, row.onXl});
        cases.push_back({row, 0x07, row.onXlPlus});
    }
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<RealCase>& info) {
    std::string name = info.param.row.file;
    name = name.substr(name.find("__") + 2);
    name = name.substr(0, name.rfind(".syx"));
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name + "_OnModel" + ToHex(&info.param.device, 1);
}

class RealFixtureTest : public ::testing::TestWithParam<RealCase> {
  protected:
    void SetUp() override {
        if (!FixturesPresent())
            REAL_FIXTURES_MISSING();
    }
};

TEST_P(RealFixtureTest, IsHandledAsItsKindAndModelImply) {
    const auto& c = GetParam();
    const Bytes file = ReadFixture(c.row.file);
    ASSERT_FALSE(file.empty());

    const t_syxinfo info = ClassifySyxImage(file.data(), file.size());
    EXPECT_EQ(info.kind, c.row.kind);
    EXPECT_EQ(info.model, c.row.model);

    LinkHarness device(c.device);
    BankAuditionRecorder audition;
    const SendResult result = SendSyxFile(device.link, real_fixtures::Path(c.row.file),
                                          {CAB_BLOCK_1 | CAB_BLOCK_2}, &audition);

    switch (c.handling.outcome) {
        case Outcome::Preset: {
            EXPECT_TRUE(result);
            EXPECT_TRUE(result.reason.empty());
            const Bytes sent = device.SentBytes();
            ASSERT_GE(sent.size(), 12u);
            EXPECT_EQ(sent[6], 0x7F);
            EXPECT_EQ(sent[7], 0x00);
            EXPECT_TRUE(bytes::AllChecksumsValid(sent));
            EXPECT_TRUE(bytes::SameBytes(ExpectedPreset(file, c.device), sent));
            EXPECT_TRUE(audition.banks.empty());
            break;
        }
        case Outcome::Ir: {
            EXPECT_TRUE(result);
            EXPECT_TRUE(result.reason.empty());
            const auto& selections = kScratchpadSelections.at(c.device);
            ASSERT_GT(device.state.sent.size(), selections.size());
            for (size_t i = 0; i < selections.size(); ++i) {
                EXPECT_EQ(ToHex(device.state.sent[i]), selections[i]);
            }
            EXPECT_EQ(ToHex(device.state.sent[selections.size()]), kIrHeaderSent.at(c.device));
            Bytes ir;
            for (size_t i = selections.size(); i < device.state.sent.size(); ++i) {
                ir.insert(ir.end(), device.state.sent[i].begin(), device.state.sent[i].end());
            }
            EXPECT_TRUE(bytes::AllChecksumsValid(ir));
            EXPECT_TRUE(bytes::SameBytes(ExpectedIiIr(file, c.device), ir));
            break;
        }
        case Outcome::Bank:
            EXPECT_TRUE(result);
            EXPECT_TRUE(result.reason.empty());
            EXPECT_TRUE(device.state.sent.empty());
            ASSERT_EQ(audition.banks.size(), 1u);
            EXPECT_TRUE(bytes::SameBytes(file, audition.banks[0]));
            break;
        case Outcome::Refused:
            EXPECT_FALSE(result);
            EXPECT_EQ(result.reason, c.handling.text);
            EXPECT_TRUE(device.state.sent.empty());
            EXPECT_TRUE(audition.banks.empty());
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, RealFixtureTest, ::testing::ValuesIn(AllCases()), CaseName);

// A fixture added to the folder without a row above would otherwise go untested.
TEST(RealFixtureTableTest, CoversEveryFileInTheFolder) {
    if (!FixturesPresent())
        REAL_FIXTURES_MISSING();
    std::set<std::string> listed;
    for (const auto& row : FixtureTable())
        listed.insert(row.file);
    std::set<std::string> present;
    for (const auto& entry : std::filesystem::directory_iterator(real_fixtures::kFolder)) {
        if (entry.path().extension() == ".syx")
            present.insert(real_fixtures::Tail(entry.path().filename().string()));
    }
    EXPECT_EQ(present, listed);
}

// ---------------------------------------------------------------------------------------------
// XL+ (model 07): no real dump exists; one is made from an XL preset, which shares its layout.
// (A bank of them is in the bank audition's tests.)

class XlPlusFromXlTest : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        if (!FixturesPresent())
            REAL_FIXTURES_MISSING();
    }
};

// The XL+ takes the XL's preset size: its preset is a preset, sent to the edit buffer of an XL
// or XL+ with the device's model byte, and never opens a bank audition.
TEST_P(XlPlusFromXlTest, IsAPresetForAnXlAndAnXlPlus) {
    const Bytes xlPlus = WithModel(ReadFixture(GetParam()), 0x07);
    ASSERT_TRUE(bytes::AllChecksumsValid(xlPlus));
    ASSERT_EQ(xlPlus.size(), 12951u);

    const t_syxinfo info = ClassifySyxImage(xlPlus.data(), xlPlus.size());
    EXPECT_EQ(info.model, 0x07);
    EXPECT_EQ(info.kind, SYX_PRESET);

    for (uint8_t model : {uint8_t{0x06}, uint8_t{0x07}}) {
        SCOPED_TRACE("device model " + ToHex(&model, 1));
        LinkHarness device(model);
        BankAuditionRecorder audition;
        SyxImage image = xlPlus;
        EXPECT_TRUE(SendSyxImage(device.link, image, {CAB_BLOCK_1 | CAB_BLOCK_2}, &audition));
        EXPECT_TRUE(audition.banks.empty());
        EXPECT_TRUE(bytes::SameBytes(ExpectedPreset(xlPlus, model), device.SentBytes()));
    }

    // A II refuses it as a file of no model it knows.
    LinkHarness ii(0x03);
    SyxImage image = xlPlus;
    const SendResult result = SendSyxImage(ii.link, image, {CAB_BLOCK_1 | CAB_BLOCK_2});
    EXPECT_FALSE(result);
    EXPECT_EQ(result.reason, kNotForYou);
    EXPECT_TRUE(ii.state.sent.empty());
}

INSTANTIATE_TEST_SUITE_P(XlPresets, XlPlusFromXlTest,
                         ::testing::Values("p002547_PRSCleanwSauce.syx", "p002555_90sRack.syx",
                                           "p002584_RicardoTeixeira_"
                                           "HarmoPitcher.syx"),
                         [](const auto& info) { return "Preset" + std::to_string(info.index); });

}  // namespace
