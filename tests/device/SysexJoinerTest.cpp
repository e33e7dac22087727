// Incoming events joined into messages as the JACK input hands them to the device link.
#include <gtest/gtest.h>

#include <vector>

#include "link/SysexJoiner.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Feeds raw MIDI events one by one to a fresh joiner and compares the complete messages that come
// back, in order, with the expected list. A separate test checks that Reset drops a half-received
// message.
struct JoinCase {
    const char* what;
    std::vector<Bytes> events;
    std::vector<Bytes> messages;
    // GoogleTest finds this by argument-dependent lookup and prints the case's name for the
    // parameter instead of its contents.
    friend void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.what; }
};

class SysexJoinerTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(SysexJoinerTest, GivesTheCompleteMessagesInOrder) {
    SysexJoiner joiner;
    std::vector<Bytes> messages;
    for (const Bytes& event : GetParam().events) {
        // An event that completes nothing gives an empty optional and leaves no entry, so dropped
        // and unfinished input shows up as a shorter list.
        if (auto message = joiner.Add(event.data(), event.size()))
            messages.push_back(*message);
    }
    EXPECT_EQ(messages, GetParam().messages);
}

// In the split case the first two events give nothing, the third returns all six bytes from F0 to
// F7, and the fourth must start clean. Each `what` becomes part of a test name, so it must be
// unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Events, SysexJoinerTest,
    ::testing::Values(JoinCase{"WholeMessages",
                               {{0xF0, 0x01, 0xF7}, {0xF0, 0x02, 0x03, 0xF7}},
                               {{0xF0, 0x01, 0xF7}, {0xF0, 0x02, 0x03, 0xF7}}},
                      JoinCase{"SysexSplitOverThreeEvents",
                               {{0xF0, 0x01}, {0x02, 0x03}, {0x04, 0xF7}, {0xF0, 0x05, 0xF7}},
                               {{0xF0, 0x01, 0x02, 0x03, 0x04, 0xF7}, {0xF0, 0x05, 0xF7}}},
                      JoinCase{"TimingAndSensingDropped",
                               {{0xF8}, {0xF0, 0x01, 0xF7}, {0xFE}, {0xF1, 0x10}},
                               {{0xF0, 0x01, 0xF7}}},
                      JoinCase{"ChannelMessagesPass", {{0xB0, 0x07, 0x40}}, {{0xB0, 0x07, 0x40}}},
                      JoinCase{"UnfinishedSysexGivesNothing", {{0xF0, 0x01, 0x02}}, {}},
                      JoinCase{"EmptyEventIgnored", {{}, {0xF0, 0xF7}}, {{0xF0, 0xF7}}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(SysexJoinerResetTest, ForgetsAnUnfinishedMessage) {
    SysexJoiner joiner;
    const Bytes start{0xF0, 0x01};
    const Bytes next{0xF0, 0x02, 0xF7};
    EXPECT_FALSE(joiner.Add(start.data(), start.size()));
    // F0 01 is still pending here; the next result must be exactly F0 02 F7, with no earlier bytes
    // in front.
    joiner.Reset();
    EXPECT_EQ(joiner.Add(next.data(), next.size()), next);
}

}  // namespace
