// The bank audition's core: how a bank image is cut into presets, how each preset's name is read,
// and what selecting a row sends to the device and writes into the main view's status line.
// Cutting works on the header bytes alone, so its cases are written out byte for byte; names
// and sends use small presets built here in the device's layout, and the real dumps check the
// names that a shorter or earlier name field would garble.

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "BankAuditionRecorder.h"
#include "ByteStrings.h"
#include "LinkHarness.h"
#include "RealFixtures.h"
#include "RecordingView.h"
#include "RefusalTexts.h"
#include "bank/BankAudition.h"
#include "bank/BankRows.h"

using bytes::Bytes;
using bytes::Concat;
using bytes::Hex;

namespace {

// ---------------------------------------------------------------------------------------------
// Images in the device's layout

Bytes Framed(Bytes message) {
    message.push_back(bytes::XorChecksum(message.data(), message.size()));
    message.push_back(0xF7);
    return message;
}

// A preset's header message pointing at stored preset 00 05.
Bytes HeaderMessage(uint8_t model = 0x03) {
    return Framed({0xF0, 0x00, 0x01, 0x74, model, 0x77, 0x00, 0x05, 0x00, 0x20});
}

// A name message as the device writes it: eight bytes of other fields (the 6D at offset 11
// among them), then 32 name characters, each followed by two 00 bytes. `name` fills the
// characters from the first; the rest are spaces.
Bytes NameMessage(const Bytes& name, uint8_t model = 0x03) {
    Bytes message{0xF0, 0x00, 0x01, 0x74, model, 0x78, 0x40,
                  0x00, 0x04, 0x04, 0x00, 0x6D,  0x0A, 0x00};
    for (size_t i = 0; i < PRESET_NAME_LENGTH; ++i) {
        message.push_back(i < name.size() ? name[i] : 0x20);
        message.push_back(0x00);
        message.push_back(0x00);
    }
    return Framed(message);
}

Bytes NameMessage(const std::string& name, uint8_t model = 0x03) {
    return NameMessage(Bytes(name.begin(), name.end()), model);
}

// A data message of `size` bytes in all (at least 9) that carries `tag`.
Bytes DataMessage(uint8_t tag, size_t size = 9, uint8_t model = 0x03) {
    Bytes message{0xF0, 0x00, 0x01, 0x74, model, 0x79, tag};
    message.resize(size - 2, 0x11);
    return Framed(message);
}

Bytes Preset(const std::string& name, uint8_t tag, size_t dataSize = 9, uint8_t model = 0x03) {
    return Concat(
        {HeaderMessage(model), NameMessage(name, model), DataMessage(tag, dataSize, model)});
}

Bytes RowBytes(const Bytes& bank, const t_preset& row) {
    return Bytes(bank.begin() + static_cast<std::ptrdiff_t>(row.offset),
                 bank.begin() + static_cast<std::ptrdiff_t>(row.offset + row.size));
}

// What the device receives for a preset: its header pointed at the edit buffer (7F 00) with
// the header's checksum fixed; the rest as it stands.
Bytes ToEditBuffer(Bytes preset) {
    preset[6] = 0x7F;
    preset[7] = 0x00;
    preset[10] = bytes::XorChecksum(preset.data(), 10);
    return preset;
}

std::vector<std::string> NamesOf(const std::vector<t_preset>& presets) {
    std::vector<std::string> names;
    for (const auto& preset : presets)
        names.push_back(preset.name);
    return names;
}

// ---------------------------------------------------------------------------------------------
// Cutting

struct Row {
    size_t offset;
    size_t size;
    bool operator==(const Row&) const = default;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << "{" << row.offset << ", " << row.size << "}";
}

struct CutCase {
    const char* name;
    const char* image;
    std::vector<Row> rows;
    friend void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }
};

class CutBankTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutBankTest, APresetAtEachHeader) {
    const Bytes image = Hex(GetParam().image);
    std::vector<Row> rows;
    for (const auto& preset : CutBankIntoPresets(image))
        rows.push_back({preset.offset, preset.size});
    EXPECT_EQ(rows, GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(
    Banks, CutBankTest,
    ::testing::Values(
        CutCase{"OneHeaderGivesOneRowOfTheWholeImage",
                "F0 00 01 74 03 77 7F 00 10 F7 F0 00 01 74 03 79 01 02 F7",
                {{0, 19}}},
        CutCase{
            "EveryHeaderStartsAPresetThatRunsToTheNext",
            "F0 00 01 74 03 77 00 01 F7 F0 00 01 74 03 77 00 02 F7 F0 00 01 74 03 77 00 03 55 F7",
            {{0, 9}, {9, 9}, {18, 10}}},
        CutCase{"AHeaderWithNothingAfterItMakesNoRow",
                "F0 00 01 74 03 77 00 01 F7 F0 00 01 74 03 77",
                {{0, 9}}},
        CutCase{"AnImageOfOnlyAHeaderHasNoRows", "F0 00 01 74 03 77", {}},
        CutCase{"ShorterThanAHeaderHasNoRows", "F0 00 01", {}},
        // The search starts six bytes into a preset and ignores message boundaries.
        CutCase{"AHeaderRightAfterAHeaderCuts",
                "F0 00 01 74 03 77 F0 00 01 74 03 77 01 F7",
                {{0, 6}, {6, 8}}},
        CutCase{"HeaderBytesInsideAMessageCut",
                "F0 00 01 74 03 77 01 F0 00 01 74 03 77 02 F7",
                {{0, 7}, {7, 8}}},
        CutCase{"AnotherModelOrFunctionDoesNotCut",
                "F0 00 01 74 03 77 00 F7 F0 00 01 74 06 77 00 F7 F0 00 01 74 03 78 00 F7",
                {{0, 24}}},
        CutCase{"APartialHeaderAtTheEndBelongsToTheLastPreset",
                "F0 00 01 74 03 77 00 F7 F0 00 01 74 03",
                {{0, 13}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Names

struct NameCase {
    const char* name;
    std::function<Bytes()> image;
    std::vector<std::string> names;
    friend void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }
};

class PresetNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(PresetNameTest, FromTheFirstNameMessage) {
    EXPECT_EQ(NamesOf(CutBankIntoPresets(GetParam().image())), GetParam().names);
}

INSTANTIATE_TEST_SUITE_P(
    Presets, PresetNameTest,
    ::testing::Values(
        // All 32 characters, from offsets 14, 17, ..., 107; the 6D at offset 11 is no part.
        NameCase{"ThirtyTwoCharactersFromOffsetFourteen",
                 [] { return Preset("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 1); },
                 {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"}},
        NameCase{"CodesBelowSpaceAreDropped",
                 [] {
                     return Concat({HeaderMessage(), NameMessage(Bytes{0x41, 0x00, 0x42, 0x1F, 0x20,
                                                                       0x43, 0x0A, 0x00})});
                 },
                 {"AB C"}},
        NameCase{"TrailingSpacesGoInnerAndLeadingStay",
                 [] {
                     return Concat({HeaderMessage(), NameMessage(" Vai  To Live   ")});
                 },
                 {" Vai  To Live"}},
        NameCase{"OnlyTheLowSevenBitsCount",
                 [] {
                     return Concat({HeaderMessage(), NameMessage(Bytes{0xC1, 0xE2, 0xA0, 0xB3})});
                 },
                 {"Ab 3"}},
        NameCase{"NoNameMessageGivesAnEmptyName",
                 [] {
                     return Concat({HeaderMessage(), DataMessage(1)});
                 },
                 {""}},
        NameCase{"AnAllBlankNameIsEmpty", [] { return Preset("", 1); }, {""}},
        NameCase{"OnlyTheFirstNameMessageCounts",
                 [] {
                     return Concat({HeaderMessage(), NameMessage("First"), NameMessage("Second")});
                 },
                 {"First"}},
        // A preset without a name message does not take the next preset's name.
        NameCase{"EachPresetIsNamedFromItsOwnBytes",
                 [] {
                     return Concat(
                         {HeaderMessage(), DataMessage(1), Preset("Lead", 2), Preset("Solo", 3)});
                 },
                 {"", "Lead", "Solo"}},
        NameCase{"ANameMessageOfAnotherModelIsNoName",
                 [] {
                     return Concat({HeaderMessage(), NameMessage(Bytes{0x41}, 0x06)});
                 },
                 {""}},
        // The image ends three characters into the name field.
        NameCase{"NothingPastTheImageIsRead",
                 [] {
                     Bytes image = Concat({HeaderMessage(), NameMessage("Abcdef")});
                     image.resize(HeaderMessage().size() + PRESET_NAME_OFFSET + 7);
                     return image;
                 },
                 {"Abc"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Sending a row

// Keeps every status text in order, not only the last.
class StatusHistory : public RecordingView {
  public:
    void SetStatusText(const std::string& text) override {
        texts.push_back(text);
        RecordingView::SetStatusText(text);
    }
    std::vector<std::string> texts;
};

class BankSendTest : public ::testing::Test {
  protected:
    LinkHarness device{MODEL_AXEFX_II};
    StatusHistory view;
    Bytes bank = Concat({Preset("Clean", 1), Preset("Crunch", 2), Preset("Lead", 3)});
};

TEST_F(BankSendTest, SendsTheRowsPresetToTheEditBufferAndKeepsItsBytesInTheBank) {
    const Bytes original = bank;
    CBankAudition audition(bank, device.link, view);
    ASSERT_EQ(NamesOf(audition.Presets()), (std::vector<std::string>{"Clean", "Crunch", "Lead"}));
    const t_preset row = audition.Presets()[1];
    const Bytes stored = RowBytes(original, row);

    EXPECT_TRUE(audition.SendPreset(1));
    // The header message as it was written (00 05: a stored preset) and as the device gets it.
    ASSERT_EQ(bytes::ToHex(Bytes(stored.begin(), stored.begin() + 12)),
              "F0 00 01 74 03 77 00 05 00 20 54 F7");
    const Bytes expected = Concat(
        {Hex("F0 00 01 74 03 77 7F 00 00 20 2E F7"), Bytes(stored.begin() + 12, stored.end())});
    EXPECT_TRUE(bytes::SameBytes(expected, device.SentBytes()));
    EXPECT_EQ(view.texts,
              (std::vector<std::string>{"Sending preset Crunch", "Crunch sent successfuly"}));
    EXPECT_EQ(view.progress, (std::vector<int>{0, 100}));

    // The bank now holds the sent bytes in place; the other presets are untouched.
    Bytes bankAfter = original;
    std::copy(expected.begin(), expected.end(), bankAfter.begin() + row.offset);
    EXPECT_TRUE(bytes::SameBytes(bankAfter, bank));

    // Sent again, with the same bytes.
    device.state.sent.clear();
    EXPECT_TRUE(audition.SendPreset(1));
    EXPECT_TRUE(bytes::SameBytes(expected, device.SentBytes()));
}

TEST_F(BankSendTest, APresetWithoutANameIsStillSent) {
    bank = Concat({Preset("Clean", 1), HeaderMessage(), DataMessage(2)});
    CBankAudition audition(bank, device.link, view);
    ASSERT_EQ(NamesOf(audition.Presets()), (std::vector<std::string>{"Clean", ""}));

    EXPECT_TRUE(audition.SendPreset(1));
    EXPECT_TRUE(bytes::SameBytes(ToEditBuffer(Concat({HeaderMessage(), DataMessage(2)})),
                                 device.SentBytes()));
    EXPECT_EQ(view.texts, (std::vector<std::string>{"Sending preset ", " sent successfuly"}));
}

struct FailureCase {
    const char* name;
    uint8_t deviceModel;
    bool midiFails;
    std::string status;
    friend void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }
};

class BankSendFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(BankSendFailureTest, TheStatusLineNamesThePresetAndTheReason) {
    LinkHarness device(GetParam().deviceModel);
    StatusHistory view;
    Bytes bank = Concat({Preset("Clean", 1), Preset("Crunch", 2)});
    CBankAudition audition(bank, device.link, view);
    if (GetParam().midiFails)
        device.FailSendFromNow(0);

    EXPECT_FALSE(audition.SendPreset(1));
    EXPECT_EQ(view.texts, (std::vector<std::string>{"Sending preset Crunch", GetParam().status}));
    EXPECT_EQ(view.progress, (std::vector<int>{0}));
    EXPECT_FALSE(audition.SentAny());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, BankSendFailureTest,
    ::testing::Values(FailureCase{"MidiFailureHasNoReasonText", MODEL_AXEFX_II, true,
                                  "Error sending preset Crunch\n"},
                      FailureCase{"RefusalGivesItsText", MODEL_AXEFX_II_XL, false,
                                  std::string("Error sending preset Crunch\n") + refusal::kForIi}),
    [](const auto& info) { return std::string(info.param.name); });

// A row as large as a bank is still one preset: its messages through the closing one go to the
// edit buffer, and no other audition opens (a bank never opens inside a bank). Such a row is a
// preset whose closing message is long, or one followed by other messages up to a bank's size.
struct BankSizedRowCase {
    const char* name;
    Bytes preset;  // what the device gets, before the edit-buffer target
    Bytes after;   // what follows it in its row
    friend void PrintTo(const BankSizedRowCase& c, std::ostream* out) { *out << c.name; }
};

class BankSizedRowTest : public ::testing::TestWithParam<BankSizedRowCase> {};

// Messages of another function (20) after a preset's closing message, `count` of `size` bytes.
Bytes TrailingMessages(size_t count, size_t size) {
    Bytes all;
    for (size_t i = 0; i < count; ++i) {
        Bytes message{0xF0, 0x00, 0x01, 0x74, 0x03, 0x20};
        message.resize(size - 2, 0x22);
        all = Concat({all, Framed(message)});
    }
    return all;
}

TEST_P(BankSizedRowTest, IsSentAsOnePresetAndOpensNoOtherAudition) {
    LinkHarness device(MODEL_AXEFX_II);
    StatusHistory view;
    const Bytes huge = Concat({GetParam().preset, GetParam().after});
    ASSERT_GE(huge.size(), PRESET_LIMIT_II);
    ASSERT_EQ(ClassifySyxImage(huge.data(), huge.size()).kind, SYX_BANK);
    // The file holds the huge preset, then a small one; the same bytes each time the bank opens.
    SyxImage file = Concat({huge, Preset("Lead", 3)});
    const Bytes original = file;

    BankAuditionRecorder outer;
    std::vector<Bytes> sent;
    outer.during = [&](SyxImage& bank) {
        CBankAudition audition(bank, device.link, view);
        ASSERT_EQ(NamesOf(audition.Presets()), (std::vector<std::string>{"Huge", "Lead"}));
        EXPECT_FALSE(audition.SentAny());
        for (size_t row : {0, 1, 0}) {
            device.state.sent.clear();
            EXPECT_TRUE(audition.SendPreset(row));
            sent.push_back(device.SentBytes());
        }
        EXPECT_TRUE(audition.SentAny());
        // What followed the huge preset's closing message stays in the bank, unsent.
        EXPECT_TRUE(bytes::SameBytes(Concat({ToEditBuffer(GetParam().preset), GetParam().after,
                                             ToEditBuffer(Preset("Lead", 3))}),
                                     bank));
    };

    EXPECT_TRUE(SendSyxImage(device.link, file, {CAB_BLOCK_1}, &outer));
    ASSERT_EQ(outer.banks.size(), 1u);  // the file's own audition, and no other
    EXPECT_TRUE(bytes::SameBytes(original, outer.banks[0]));
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_TRUE(bytes::SameBytes(ToEditBuffer(GetParam().preset), sent[0]));
    EXPECT_TRUE(bytes::SameBytes(ToEditBuffer(Preset("Lead", 3)), sent[1]));
    EXPECT_TRUE(bytes::SameBytes(ToEditBuffer(GetParam().preset), sent[2]));
    EXPECT_EQ(view.texts.back(), "Huge sent successfuly");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BankSizedRowTest,
    ::testing::Values(BankSizedRowCase{"LongClosingMessage", Preset("Huge", 2, 8200), {}},
                      BankSizedRowCase{"MessagesAfterTheClosingOne", Preset("Huge", 2),
                                       TrailingMessages(9, 1000)}),
    [](const auto& info) { return std::string(info.param.name); });

// An XL+ bank holds XL-sized presets: each row goes to the edit buffer as a preset on an XL and
// on an XL+.
TEST(XlPlusBankTest, EveryRowIsSentAsAPresetNeverAsABank) {
    // 12 + 112 + 12827 = 12951 bytes: the size of the device's XL presets.
    const Bytes xlPlusBank = Concat({Preset("Clean", 1, 12827, MODEL_AXEFX_II_XL_PLUS),
                                     Preset("Crunch", 2, 12827, MODEL_AXEFX_II_XL_PLUS),
                                     Preset("Lead", 3, 12827, MODEL_AXEFX_II_XL_PLUS)});
    for (uint8_t model : {MODEL_AXEFX_II_XL, MODEL_AXEFX_II_XL_PLUS}) {
        SCOPED_TRACE("device model " + bytes::ToHex(&model, 1));
        LinkHarness device(model);
        StatusHistory view;
        BankAuditionRecorder outer;
        outer.during = [&](SyxImage& bank) {
            CBankAudition audition(bank, device.link, view);
            ASSERT_EQ(audition.Presets().size(), 3u);
            for (size_t row = 0; row < 3; ++row) {
                device.state.sent.clear();
                EXPECT_TRUE(audition.SendPreset(row));
                const Bytes sent = device.SentBytes();
                ASSERT_EQ(sent.size(), 12951u);
                EXPECT_EQ(bytes::ToHex(Bytes(sent.begin() + 4, sent.begin() + 8)),
                          bytes::ToHex(Bytes{model, 0x77, 0x7F, 0x00}));
            }
        };
        SyxImage image = xlPlusBank;

        EXPECT_TRUE(SendSyxImage(device.link, image, {CAB_BLOCK_1}, &outer));
        EXPECT_EQ(outer.banks.size(), 1u);
        EXPECT_EQ(view.status, "Lead sent successfuly");
    }
}

// ---------------------------------------------------------------------------------------------
// Real dumps

Bytes ReadFixture(const std::string& tail) {
    std::ifstream in(real_fixtures::Path(tail), std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot open " << tail;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct RealNameCase {
    const char* file;
    size_t rows;
    std::vector<std::string> firstNames;
    friend void PrintTo(const RealNameCase& c, std::ostream* out) { *out << c.file; }
};

class RealBankTest : public ::testing::TestWithParam<RealNameCase> {
  protected:
    void SetUp() override {
        if (!real_fixtures::Present())
            REAL_FIXTURES_MISSING();
    }
};

// Names longer than 20 characters, and names whose field follows bytes that an earlier start
// would read as letters ("mBagpipe", "dVai").
TEST_P(RealBankTest, RowsAndNames) {
    const Bytes image = ReadFixture(GetParam().file);
    const auto presets = CutBankIntoPresets(image);
    ASSERT_EQ(presets.size(), GetParam().rows);
    auto names = NamesOf(presets);
    names.resize(GetParam().firstNames.size());
    EXPECT_EQ(names, GetParam().firstNames);
    for (const auto& preset : presets)
        EXPECT_EQ(preset.size, image.size() / presets.size()) << preset.name;
}

INSTANTIATE_TEST_SUITE_P(
    Dumps, RealBankTest,
    ::testing::Values(
        RealNameCase{"tone_match_preset.syx", 1, {"Bagpipe G# p cab ctl yek"}},
        RealNameCase{"p000446_VaiToLive.syx", 1, {"Vai To Live"}},
        RealNameCase{"p000300_SAW21SomebodytoLove.syx", 1, {"SoloAWeek21: Somebody to Love"}},
        RealNameCase{
            "p002584_RicardoTeixeira_HarmoPitcher.syx", 1, {"RicardoTeixeira_HarmoPitcher"}},
        RealNameCase{"V12_Bank_A.syx", 128, {"59 Bassguy", "65 Bassguy", "Brownface"}},
        RealNameCase{"p001135_vanilla_amps.syx", 128, {"Ampeg SVT", "Marshall 1987X Treble"}}),
    [](const auto& info) {
        std::string name;
        for (char c : std::string(info.param.file))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// Rows numbered in their bank, after the bank's letter taken from the first preset's target.
TEST(BankRowsTest, NumberedByBankAndPreset) {
    const Bytes named = Concat({HeaderMessage(), NameMessage("Clean")});
    auto aimedAt = [&](uint8_t bank) {
        Bytes preset = named;
        preset[6] = bank;
        preset[10] = bytes::XorChecksum(preset.data(), 10);
        return Concat({preset, preset, preset});
    };
    struct Case {
        Bytes image;
        std::optional<char> letter;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        {aimedAt(0x00), 'A', {"A001 Clean", "A002 Clean", "A003 Clean"}},
        {aimedAt(0x05), 'F', {"F001 Clean", "F002 Clean", "F003 Clean"}},
        {aimedAt(0x7F), std::nullopt, {"001 Clean", "002 Clean", "003 Clean"}},  // edit buffer
    };
    for (const Case& c : cases) {
        const auto presets = CutBankIntoPresets(c.image);
        EXPECT_EQ(BankLetter(c.image, presets), c.letter);
        std::vector<std::string> rows;
        for (size_t row = 0; row < presets.size(); ++row)
            rows.push_back(BankRowText(BankLetter(c.image, presets), row, presets[row].name));
        EXPECT_EQ(rows, c.rows);
    }
    EXPECT_EQ(BankRowText('C', 127, ""), "C128");
    EXPECT_FALSE(BankLetter({}, {}).has_value());
}

TEST(RealBankRowsTest, FactoryAndUploadedBanksKnowTheirLetter) {
    if (!real_fixtures::Present())
        REAL_FIXTURES_MISSING();
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"V12_Bank_A.syx", "A001 59 Bassguy"}, {"p001135_vanilla_amps.syx", "B001 Ampeg SVT"}};
    for (const auto& [file, first] : cases) {
        const Bytes image = ReadFixture(file);
        const auto presets = CutBankIntoPresets(image);
        ASSERT_EQ(presets.size(), 128u);
        const auto letter = BankLetter(image, presets);
        EXPECT_EQ(BankRowText(letter, 0, presets[0].name), first);
        EXPECT_EQ(BankRowText(letter, 127, "").substr(1), "128");
    }
}

TEST(RealBankSendTest, APresetOfTheFactoryBankGoesOutWithTheEditBufferTarget) {
    if (!real_fixtures::Present())
        REAL_FIXTURES_MISSING();
    LinkHarness device(MODEL_AXEFX_II);
    StatusHistory view;
    Bytes bank = ReadFixture("V12_Bank_A.syx");
    const Bytes original = bank;
    CBankAudition audition(bank, device.link, view);
    ASSERT_EQ(audition.Presets().size(), 128u);

    EXPECT_TRUE(audition.SendPreset(2));
    EXPECT_TRUE(bytes::SameBytes(ToEditBuffer(RowBytes(original, audition.Presets()[2])),
                                 device.SentBytes()));
    EXPECT_EQ(view.status, "Brownface sent successfuly");
}

}  // namespace
