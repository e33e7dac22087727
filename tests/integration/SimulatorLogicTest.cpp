// What the simulator reports about a message and how it reads its command line; the MIDI side is
// in SimulatorTest.cpp.
#include <gtest/gtest.h>

#include <vector>

#include "MessageSummary.h"
#include "SimOptions.h"

namespace {

// One row of the table below. `what` also becomes part of the gtest name through the lambda that
// closes the suite, so it must be unique and hold nothing but letters, digits and underscores.
// PrintTo keeps a failure readable by printing that name in place of the raw members.
struct SummaryCase {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* summary;
    friend void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.what; }
};

class DescribeMessageTest : public ::testing::TestWithParam<SummaryCase> {};

// Runs once for each row. The whole text is compared, so the wording, the order of the fields, the
// number base and the byte count are all pinned: a change to the summary's format has to be made
// in the table as well.
TEST_P(DescribeMessageTest, NamesTheMessageAndItsFields) {
    const SummaryCase& c = GetParam();
    EXPECT_EQ(DescribeMessage(c.bytes.data(), c.bytes.size()), c.summary);
}

// Numbers in cab selections come as 7-bit groups, low group first: 68 01 is 0x68 + 1 * 128 = 232,
// and 33 09 is 51 + 9 * 128 = 1203. The two-byte IR target runs the other way, high byte first: 04
// 00 is 4 * 128 + 0 = 512. The checksum is the XOR of the bytes before it, cut to 7 bits; for the
// closing message of model 03 that gives 44, so the 45 in BadChecksum is wrong by one bit, and the
// message keeps its kind with the fault added. Without the 00 01 74 header or the final F7, just
// the length is told.
INSTANTIATE_TEST_SUITE_P(
    Messages, DescribeMessageTest,
    ::testing::Values(
        SummaryCase{
            "WhoAmI", {0xF0, 0x00, 0x01, 0x74, 0x7F, 0x00, 0x7A, 0xF7}, "WHO_AM_I, 8 bytes"},
        SummaryCase{"FollowUp",
                    {0xF0, 0x00, 0x01, 0x74, 0x03, 0x08, 0x0E, 0xF7},
                    "follow-up fn 08, model 03, 8 bytes"},
        SummaryCase{"Closing",
                    {0xF0, 0x00, 0x01, 0x74, 0x06, 0x42, 0x41, 0xF7},
                    "closing fn 42, model 06, 8 bytes"},
        SummaryCase{"CabBlock1Scratchpad",
                    {0xF0, 0x00, 0x01, 0x74, 0x03, 0x02, 0x6C, 0x00, 0x00, 0x00, 0x68, 0x01, 0x00,
                     0x01, 0x00, 0xF7},
                    "cab selection fn 02, model 03, block 108, value 232, 16 bytes"},
        SummaryCase{"CabBlock2Scratchpad",
                    {0xF0, 0x00, 0x01, 0x74, 0x03, 0x02, 0x6D, 0x00, 0x00, 0x00, 0x68, 0x01, 0x00,
                     0x01, 0x01, 0xF7},
                    "cab selection fn 02, model 03, block 109, value 232, 16 bytes"},
        SummaryCase{"CabXlScratchpad",
                    {0xF0, 0x00, 0x01, 0x74, 0x06, 0x02, 0x6C, 0x00, 0x00, 0x00, 0x33, 0x09, 0x00,
                     0x01, 0x56, 0xF7},
                    "cab selection fn 02, model 06, block 108, value 1203, 16 bytes"},
        // Only the two cab blocks make a cab selection; other parameters are just fn 02.
        SummaryCase{"OtherParameter",
                    {0xF0, 0x00, 0x01, 0x74, 0x03, 0x02, 0x6A, 0x00, 0x00, 0x00, 0x68, 0x01, 0x00,
                     0x01, 0x06, 0xF7},
                    "other fn 02, model 03, 16 bytes"},
        SummaryCase{"PresetHeaderEditBuffer",
                    {0xF0, 0x00, 0x01, 0x74, 0x06, 0x77, 0x7F, 0x00, 0x00, 0x20, 0x2B, 0xF7},
                    "preset header fn 77, model 06, target 7F 00, 12 bytes"},
        SummaryCase{"IrHeaderOneByteSlot",
                    {0xF0, 0x00, 0x01, 0x74, 0x03, 0x7A, 0x64, 0x00, 0x10, 0x08, 0xF7},
                    "IR header fn 7A, model 03, target 64 (100), 11 bytes"},
        SummaryCase{"IrHeaderTwoByteSlot",
                    {0xF0, 0x00, 0x01, 0x74, 0x06, 0x7A, 0x04, 0x00, 0x10, 0x00, 0x6D, 0xF7},
                    "IR header fn 7A, model 06, target 04 00 (512), 12 bytes"},
        SummaryCase{"PresetData",
                    {0xF0, 0x00, 0x01, 0x74, 0x06, 0x78, 0x01, 0x02, 0x78, 0xF7},
                    "other fn 78, model 06, 10 bytes"},
        SummaryCase{"BadChecksum",
                    {0xF0, 0x00, 0x01, 0x74, 0x03, 0x42, 0x45, 0xF7},
                    "closing fn 42, model 03, bad checksum, 8 bytes"},
        SummaryCase{"AnotherMaker", {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, "other, 6 bytes"},
        SummaryCase{"Truncated", {0xF0, 0x00, 0x01, 0x74, 0x03}, "other, 5 bytes"}),
    [](const auto& info) { return std::string(info.param.what); });

// Gives every option in one command line, so an option that swallowed its neighbour would show up
// as a wrong field further on.
TEST(SimOptionsTest, ReadsEveryOption) {
    // Both ways of giving a value are here, `--delay=250` in one argument and `--model 06` in two,
    // mixed with flags that take none. Unlike the argv of main, the array has no null at its end,
    // so the reading must stop at the count.
    const char* argv[] = {"sim",     "--model",  "06",         "--delay=250", "--unrelated",
                          "2",       "--record", "/tmp/r.syx", "--name",      "AXE Two",
                          "--ready", "--quiet",  "--silent",   "--rawmidi",   "/dev/snd/midiC0D0"};
    SimOptions options;
    std::string error;
    // An assertion that ends the test, since the fields mean nothing after a refused command line;
    // the parser's own reason is printed with the failure.
    ASSERT_EQ(ParseSimOptions(std::size(argv), argv, options, error), SimCommand::Run) << error;
    EXPECT_EQ(options.model, 0x06);
    EXPECT_EQ(options.answerDelay, std::chrono::milliseconds(250));
    EXPECT_EQ(options.unrelatedBeforeAnswer, 2);
    EXPECT_EQ(options.recordPath, "/tmp/r.syx");
    EXPECT_EQ(options.name, "AXE Two");
    EXPECT_TRUE(options.printReady);
    EXPECT_TRUE(options.quiet);
    EXPECT_TRUE(options.neverAnswer);
    EXPECT_EQ(options.rawmidiPath, "/dev/snd/midiC0D0");
}

TEST(SimOptionsTest, ReadsTheModelOfASecondAnswer) {
    const char* argv[] = {"sim", "--also-answer-as", "06"};
    SimOptions options;
    std::string error;
    ASSERT_EQ(ParseSimOptions(std::size(argv), argv, options, error), SimCommand::Run) << error;
    // Comparing with a filled optional checks two things at once: an option that was never stored
    // compares unequal, just as a wrong model does.
    EXPECT_EQ(options.secondAnswerModel, std::optional<uint8_t>(0x06));
}

TEST(SimOptionsTest, DefaultsToAnAxeFxIIThatAnswersAtOnce) {
    const char* argv[] = {"sim"};
    SimOptions options;
    std::string error;
    // The count of 1 covers the program name alone, so what is checked below comes from the
    // defaults.
    ASSERT_EQ(ParseSimOptions(1, argv, options, error), SimCommand::Run);
    EXPECT_EQ(options.model, 0x03);
    EXPECT_EQ(options.answerDelay, std::chrono::milliseconds(0));
    EXPECT_FALSE(options.neverAnswer);
    EXPECT_EQ(options.unrelatedBeforeAnswer, 0);
    // Tests whether a value is present, not whether it is zero: a stored model of 0 would fail
    // here too.
    EXPECT_FALSE(options.secondAnswerModel);
    // Part of the name is enough here, so the rest of the default may change without touching this
    // test.
    EXPECT_NE(options.name.find("AXE"), std::string::npos);
}

// A command line that must be refused. `args` leaves out the program name, which the test puts in
// front.
struct BadCommandLine {
    const char* what;
    std::vector<const char*> args;
    friend void PrintTo(const BadCommandLine& c, std::ostream* os) { *os << c.what; }
};

class SimOptionsErrorTest : public ::testing::TestWithParam<BadCommandLine> {};

TEST_P(SimOptionsErrorTest, IsRefusedWithAReason) {
    // The parser expects the program name first, as in main. Copying the pointers is enough,
    // because they point to string literals, which outlive the test.
    std::vector<const char*> argv{"sim"};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    SimOptions options;
    std::string error;
    EXPECT_EQ(ParseSimOptions(static_cast<int>(argv.size()), argv.data(), options, error),
              SimCommand::Error);
    // The result alone is not enough: a refusal must also leave a text that can be shown to the
    // user.
    EXPECT_FALSE(error.empty());
}

// The model is read as hex, so 80 is 128, one more than 7F, the largest value a MIDI data byte can
// hold. `5ms` checks that a number followed by other text is not taken as 5. A missing value
// (`--model` at the end) and an empty one (`--name=`) are separate cases, and both are refused.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, SimOptionsErrorTest,
    ::testing::Values(BadCommandLine{"ModelNotADataByte", {"--model", "80"}},
                      BadCommandLine{"ModelNotHex", {"--model", "xl"}},
                      BadCommandLine{"ModelMissing", {"--model"}},
                      BadCommandLine{"NegativeDelay", {"--delay", "-5"}},
                      BadCommandLine{"DelayWithUnit", {"--delay", "5ms"}},
                      BadCommandLine{"UnrelatedNotANumber", {"--unrelated", "two"}},
                      BadCommandLine{"SecondModelNotHex", {"--also-answer-as", "xl"}},
                      BadCommandLine{"EmptyName", {"--name="}},
                      BadCommandLine{"EmptyRawmidi", {"--rawmidi="}},
                      BadCommandLine{"RawmidiMissing", {"--rawmidi"}},
                      BadCommandLine{"UnknownOption", {"--fast"}}),
    [](const auto& info) { return std::string(info.param.what); });

// Help is asked for after a valid option, so what was read before it must not turn the result into
// Run.
TEST(SimOptionsTest, HelpStopsTheReading) {
    const char* argv[] = {"sim", "--model", "06", "--help"};
    SimOptions options;
    std::string error;
    EXPECT_EQ(ParseSimOptions(std::size(argv), argv, options, error), SimCommand::Help);
}

}  // namespace
