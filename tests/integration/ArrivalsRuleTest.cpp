// The rule the MIDI tests judge arrivals by (Arrivals.h), on bytes made up here: it takes a send
// that came again whole only as often as the program reported one, and nothing else.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Arrivals.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A SysEx message of the device's form whose data tells it from the others.
Bytes Message(uint8_t id) {
    // An id below 0x80 keeps both data bytes below 0x80, as SysEx data must be: id 1 gives 0x01
    // and 0x54. Each message is nine bytes long, and the offsets in the cases below rely on that.
    return {SYSEX_START, 0x00, 0x01, 0x74, 0x03, 0x7A, id, static_cast<uint8_t>(id ^ 0x55),
            SYSEX_END};
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const Bytes& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

const Bytes A = Join({Message(1), Message(2), Message(3)});  // an image of three messages
const Bytes B = Join({Message(4), Message(5)});              // another image
const Bytes P = Message(9);                                  // a plain send

Bytes WithByteChanged(Bytes bytes, size_t at) {
    // The parameter is a copy, so the shared constants stay intact. Flipping bit 0 keeps a data
    // byte a data byte; the index is not checked, so it must lie inside the bytes.
    bytes[at] ^= 0x01;
    return bytes;
}

struct RuleCase {
    const char* what;
    std::vector<ExpectedSend> sends;
    Bytes arrived;
    // Extra attempts taken as reported by the program, beyond the one that completes each image.
    unsigned long resends;
    bool accepted;
    friend void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.what; }
};

class ArrivalsRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ArrivalsRuleTest, TakesOnlyWhatTheProgramPromises) {
    const RuleCase& c = GetParam();
    // The cast makes a rejection a plain value, so that the cases expecting false can pass.
    EXPECT_EQ(static_cast<bool>(ArrivedAsSent(c.sends, c.arrived, c.resends)), c.accepted);
}

// A partial attempt uses up a resend just as a whole one does: messages 1 and 2, then A, then A
// again hold two extra attempts, so 2 is accepted and 1 is not. A cut counts only between
// messages; the first five bytes of A have no end byte. Offset 15 is the id in A's second message
// (9 + 6): it turns from 2 into 3, so the framing holds and only the content is wrong.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArrivalsRuleTest,
    ::testing::Values(
        RuleCase{
            "EachSendOnce", {PlainSend(P), ImageSend(A), ImageSend(B)}, Join({P, A, B}), 0, true},
        RuleCase{
            "AnImageAgainWholeAsReported", {ImageSend(A), ImageSend(B)}, Join({A, A, B}), 1, true},
        RuleCase{"AnEarlierAttemptCutAfterAWholeMessage",
                 {ImageSend(A), ImageSend(B)},
                 Join({A, Message(4), B}),
                 1,
                 true},
        RuleCase{"APartialAndAWholeAttemptAsReported",
                 {ImageSend(A)},
                 Join({Message(1), Message(2), A, A}),
                 2,
                 true},
        RuleCase{"APartialAndAWholeAttemptWithOneReported",
                 {ImageSend(A)},
                 Join({Message(1), Message(2), A, A}),
                 1,
                 false},
        RuleCase{"AnImageAgainUnreported", {ImageSend(A), ImageSend(B)}, Join({A, A, B}), 0, false},
        RuleCase{"MoreAttemptsThanReported", {ImageSend(A)}, Join({A, A, A}), 1, false},
        RuleCase{
            "TheLastAttemptPartial", {ImageSend(A), ImageSend(B)}, Join({A, Message(4)}), 1, false},
        RuleCase{"AnEarlierAttemptCutInsideAMessage",
                 {ImageSend(A)},
                 Join({Bytes(A.begin(), A.begin() + 5), A}),
                 1,
                 false},
        RuleCase{"AWrongByte", {ImageSend(A)}, WithByteChanged(A, 15), 1, false},
        RuleCase{"AnotherImagesMessageBeforeAnImage",
                 {ImageSend(A), ImageSend(B)},
                 Join({A, Message(1), B}),
                 1,
                 false},
        RuleCase{"APlainSendAgain", {PlainSend(P), ImageSend(A)}, Join({P, P, A}), 1, false},
        RuleCase{"ASendMissing", {ImageSend(A), ImageSend(B)}, A, 0, false},
        RuleCase{"BytesAfterTheLastSend", {ImageSend(A)}, Join({A, P}), 0, false}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
