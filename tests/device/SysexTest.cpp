// The Axe-Fx II SysEx frame: checksums, the messages the program builds, the cab selection
// values and the search for the WHO_AM_I answer. Every expected message is written out byte by
// byte, so a wrong constant or group order shows up as a readable difference.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ByteStrings.h"
#include "sysex/Sysex.h"

using bytes::Hex;
using bytes::ToHex;

namespace {

// ---------------------------------------------------------------------------------------------
// Checksum

struct ChecksumCase {
    const char* name;
    const char* message;  // the bytes before the checksum
    uint8_t checksum;
};

class SysexChecksumTest : public ::testing::TestWithParam<ChecksumCase> {};

TEST_P(SysexChecksumTest, IsXorOfEveryByteFromF0MaskedTo7Bits) {
    const auto message = Hex(GetParam().message);
    EXPECT_EQ(SysexChecksum(message.data(), message.size()), GetParam().checksum);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, SysexChecksumTest,
    ::testing::Values(ChecksumCase{"Nothing", "", 0x00},
                      // F0 alone XORs to F0; only the low seven bits are kept.
                      ChecksumCase{"StartByteMasked", "F0", 0x70},
                      ChecksumCase{"WhoAmI", "F0 00 01 74 7F 00", 0x7A},
                      // Headers of real dumps, as the device wrote them.
                      ChecksumCase{"PresetHeader", "F0 00 01 74 03 77 7F 00 00 10", 0x1E},
                      ChecksumCase{"IrHeader", "F0 00 01 74 03 7A 7F 00 10", 0x13},
                      ChecksumCase{"XlPresetHeader", "F0 00 01 74 06 77 7F 00 00 20", 0x2B}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Messages the program builds

struct BuiltCase {
    const char* name;
    std::function<SysexMessage()> build;
    const char* expected;
};

class BuiltMessageTest : public ::testing::TestWithParam<BuiltCase> {};

TEST_P(BuiltMessageTest, MatchesTheDocumentedBytes) {
    EXPECT_EQ(ToHex(GetParam().build()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, BuiltMessageTest,
    ::testing::Values(
        BuiltCase{"WhoAmI", [] { return BuildWhoAmI(); }, "F0 00 01 74 7F 00 7A F7"},
        BuiltCase{"FollowupModel03", [] { return BuildHandshakeFollowup(0x03); },
                  "F0 00 01 74 03 08 0E F7"},
        BuiltCase{"FollowupModel06", [] { return BuildHandshakeFollowup(0x06); },
                  "F0 00 01 74 06 08 0B F7"},
        BuiltCase{"ClosingModel03", [] { return BuildClosing(0x03); }, "F0 00 01 74 03 42 44 F7"},
        BuiltCase{"ClosingModel06", [] { return BuildClosing(0x06); }, "F0 00 01 74 06 42 41 F7"},
        // A link whose handshake never completed closes with model byte 00.
        BuiltCase{"ClosingModel00", [] { return BuildClosing(0x00); }, "F0 00 01 74 00 42 47 F7"},
        BuiltCase{"CabBlock1ScratchpadModel03", [] { return BuildCabSelection(0x03, 108, 232); },
                  "F0 00 01 74 03 02 6C 00 00 00 68 01 00 01 00 F7"},
        BuiltCase{"CabBlock2ScratchpadModel03", [] { return BuildCabSelection(0x03, 109, 232); },
                  "F0 00 01 74 03 02 6D 00 00 00 68 01 00 01 01 F7"},
        BuiltCase{"CabBlock1ScratchpadModel06", [] { return BuildCabSelection(0x06, 108, 1203); },
                  "F0 00 01 74 06 02 6C 00 00 00 33 09 00 01 56 F7"},
        // 690 = 179 + 511, the last user slot of an XL: low group first, 32 05 00.
        BuiltCase{"CabBlock1Slot511Model06", [] { return BuildCabSelection(0x06, 108, 690); },
                  "F0 00 01 74 06 02 6C 00 00 00 32 05 00 01 5B F7"},
        // 136 = 132 + 4: the fifth user slot of a II.
        BuiltCase{"CabBlock1Slot5Model03", [] { return BuildCabSelection(0x03, 108, 136); },
                  "F0 00 01 74 03 02 6C 00 00 00 08 01 00 01 60 F7"},
        // The third group keeps two bits only: (7 << 14) gives 03, not 07.
        BuiltCase{"ThirdGroupKeepsTwoBits",
                  [] { return BuildCabSelection(0x06, 109, (7 << 14) | (0x12 << 7) | 0x34); },
                  "F0 00 01 74 06 02 6D 00 00 00 34 12 03 01 48 F7"}),
    [](const auto& info) { return std::string(info.param.name); });

// The follow-up and closing checksums reduce to a constant XOR with the model byte; checking
// every model byte catches a builder that hard-codes one of them.
TEST(BuiltMessageTest, FollowupAndClosingChecksumsFollowTheModelByte) {
    for (int model = 0; model <= 0x7F; ++model) {
        SCOPED_TRACE("model byte " + std::to_string(model));
        const auto m = static_cast<uint8_t>(model);
        const auto followup = BuildHandshakeFollowup(m);
        ASSERT_EQ(followup.size(), 8u);
        EXPECT_EQ(followup[4], m);
        EXPECT_EQ(followup[6], (m ^ 0x8D) & 0x7F);
        const auto closing = BuildClosing(m);
        ASSERT_EQ(closing.size(), 8u);
        EXPECT_EQ(closing[4], m);
        EXPECT_EQ(closing[6], (m ^ 0xC7) & 0x7F);
    }
}

// ---------------------------------------------------------------------------------------------
// Cab selection values

struct CabValueCase {
    uint8_t model;
    int slot;  // -1: the scratchpad
    int value;
};

class CabSelectionValueTest : public ::testing::TestWithParam<CabValueCase> {};

TEST_P(CabSelectionValueTest, DependsOnModelAndTarget) {
    EXPECT_EQ(CabSelectionValue(GetParam().model, GetParam().slot), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    ModelsAndTargets, CabSelectionValueTest,
    ::testing::Values(
        // The II has values of its own.
        CabValueCase{0x03, -1, 232}, CabValueCase{0x03, 0, 132}, CabValueCase{0x03, 4, 136},
        CabValueCase{0x03, 99, 231},
        // XL, XL+ and every byte above share one base.
        CabValueCase{0x06, -1, 1203}, CabValueCase{0x06, 0, 179}, CabValueCase{0x06, 511, 690},
        CabValueCase{0x07, -1, 1203}, CabValueCase{0x07, 4, 183}, CabValueCase{0x08, -1, 1203},
        CabValueCase{0x08, 10, 189}, CabValueCase{0x7F, -1, 1203}, CabValueCase{0x7F, 1, 180},
        // Every other model: base 0.
        CabValueCase{0x00, -1, 0}, CabValueCase{0x00, 7, 7}, CabValueCase{0x01, -1, 0},
        CabValueCase{0x01, 7, 7}, CabValueCase{0x02, -1, 0}, CabValueCase{0x02, 7, 7},
        CabValueCase{0x04, -1, 0}, CabValueCase{0x04, 7, 7}, CabValueCase{0x05, -1, 0},
        CabValueCase{0x05, 99, 99}),
    [](const auto& info) {
        const auto& c = info.param;
        return "Model" + ToHex(&c.model, 1) +
               (c.slot < 0 ? std::string("Scratchpad") : "Slot" + std::to_string(c.slot));
    });

// ---------------------------------------------------------------------------------------------
// The WHO_AM_I answer inside a received message

struct ReplyCase {
    const char* name;
    const char* received;
    const char* reply;  // the ten bytes found, or "" when the message holds no answer
};

class FindReplyTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(FindReplyTest, FindsTheFirstAnswerPattern) {
    const auto received = Hex(GetParam().received);
    const auto found = FindReply(received.data(), received.size());
    if (std::string(GetParam().reply).empty()) {
        EXPECT_FALSE(found.has_value()) << "found " << ToHex(found->bytes, 10);
    } else {
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(ToHex(found->bytes, 10), GetParam().reply);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ReceivedMessages, FindReplyTest,
    ::testing::Values(
        ReplyCase{"AnswerAlone", "F0 00 01 74 03 64 00 00 62 F7", "F0 00 01 74 03 64 00 00 62 F7"},
        // The model comes from the pattern's position (03), not from byte 4 (06).
        ReplyCase{"AnswerAfterOtherBytes", "F0 00 01 74 06 10 01 F7 F0 00 01 74 03 64 00 00 62 F7",
                  "F0 00 01 74 03 64 00 00 62 F7"},
        ReplyCase{"WrongFunctionThenAnswer",
                  "F0 00 01 74 03 65 00 00 62 F7 F0 00 01 74 06 64 11 22 33 F7",
                  "F0 00 01 74 06 64 11 22 33 F7"},
        // After a near miss the search goes on at the next byte, not past the ten bytes.
        ReplyCase{"AnswerInsideANearMiss", "F0 00 01 74 06 02 F0 00 01 74 03 64 00 00 62 F7",
                  "F0 00 01 74 03 64 00 00 62 F7"},
        ReplyCase{"PatternExactlyTenBytesFromEnd", "00 F0 00 01 74 03 64 00 00 62 F7",
                  "F0 00 01 74 03 64 00 00 62 F7"},
        ReplyCase{"PatternNineBytesFromEnd", "00 00 F0 00 01 74 03 64 00 00 F7", ""},
        ReplyCase{"ShortAnswer", "F0 00 01 74 03 64 00 00 F7", ""},
        ReplyCase{"OtherManufacturer", "F0 00 01 75 03 64 00 00 62 F7", ""},
        ReplyCase{"OtherManufacturerFirstByte", "F0 00 00 74 03 64 00 00 62 F7", ""},
        ReplyCase{"NoStartByte", "F1 00 01 74 03 64 00 00 62 F7", ""},
        ReplyCase{"EchoOfWhoAmI", "F0 00 01 74 7F 00 7A F7 00 00", ""}, ReplyCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Cutting a run of bytes into the messages that go to the MIDI layer

struct SplitCase {
    const char* name;
    const char* run;
    std::vector<std::pair<size_t, size_t>> pieces;  // offset, length
};

class SplitSysexMessagesTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitSysexMessagesTest, CoversTheRunInOrder) {
    const auto run = Hex(GetParam().run);
    EXPECT_EQ(SplitSysexMessages(run.data(), run.size()), GetParam().pieces);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SplitSysexMessagesTest,
    ::testing::Values(
        SplitCase{"Empty", "", {}}, SplitCase{"OneMessage", "F0 00 01 74 7F 00 7A F7", {{0, 8}}},
        SplitCase{
            "BackToBack", "F0 00 01 74 03 08 0E F7 F0 00 01 74 03 42 44 F7", {{0, 8}, {8, 8}}},
        // Bytes between messages travel on their own rather than being dropped.
        SplitCase{"StrayBytesBetween", "F0 01 F7 55 66 F0 02 F7", {{0, 3}, {3, 2}, {5, 3}}},
        // A message cut short by the next F0 is handed over as it stands.
        SplitCase{"MissingEnd", "F0 01 02 F0 03 F7", {{0, 3}, {3, 3}}},
        SplitCase{"UnterminatedTail", "F0 01 F7 F0 02", {{0, 3}, {3, 2}}},
        // FF is not a data byte, but neither is it a message boundary.
        SplitCase{"FfInsideAMessage", "F0 00 01 74 03 77 00 FF 00 10 1E F7", {{0, 12}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
