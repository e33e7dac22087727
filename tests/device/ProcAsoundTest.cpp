// Where the kernel's transmit count of an ALSA MIDI output is read: the sequencer address at the
// end of a port's name, and the rawmidi substream under /proc/asound that the kernel's bridge
// puts behind it, read from a folder laid out like /proc/asound.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

#include "SyxImages.h"
#include "link/ProcAsound.h"

namespace {

struct AddressCase {
    const char* name;
    std::string portName;
    std::optional<int> client;  // none: no address
    int port;
    friend void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }
};

class SequencerAddressTable : public ::testing::TestWithParam<AddressCase> {};

TEST_P(SequencerAddressTable, ReadsTheAddressAtTheEnd) {
    const AddressCase& c = GetParam();
    const std::optional<SequencerAddress> address = SequencerAddressOf(c.portName);
    ASSERT_EQ(address.has_value(), c.client.has_value());
    if (address) {
        EXPECT_EQ(address->client, *c.client);
        EXPECT_EQ(address->port, c.port);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SequencerAddressTable,
    ::testing::Values(AddressCase{"CardPort", "Axe-Fx II:Axe-Fx II MIDI 1 24:0", 24, 0},
                      AddressCase{"HighPort", "Gadget:f_midi 1:f_midi 2 20:33", 20, 33},
                      AddressCase{"NoAddress", "Axe-Fx II", std::nullopt, 0},
                      AddressCase{"NoColon", "Axe-Fx II 24-0", std::nullopt, 0},
                      AddressCase{"Negative", "Axe-Fx II -1:0", std::nullopt, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// What the kernel writes in /proc/asound/cardK/midiD for a device with `outputs` outputs whose
// counts start at `firstCount`, the next one more each, and one input.
std::string RawmidiText(int outputs, int firstCount) {
    std::string text = "Axe-Fx II\n\n";
    for (int i = 0; i < outputs; ++i)
        text += "Output " + std::to_string(i) +
                "\n  Tx bytes     : " + std::to_string(firstCount + i) + "\n";
    return text + "Input 0\n  Rx bytes     : 9\n";
}

// A folder laid out like /proc/asound: card 1 with two rawmidi devices of two outputs each, card
// 2 with an input only, and files beside them that are none of a card's.
class ProcAsoundTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Write("card1/midi0", RawmidiText(2, 100));
        Write("card1/midi1", RawmidiText(2, 200));
        Write("card2/midi0", "Keyboard\n\nInput 0\n  Rx bytes     : 5\n");
        Write("card0/pcm0p/info", "");
        Write("cards", " 1 [AxeFxII       ]: USB-Audio - Axe-Fx II\n");
    }
    void Write(const std::string& name, const std::string& text) {
        const std::filesystem::path path = root / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }

    TempFolder root;
};

struct OutputCase {
    const char* name;
    int card;
    int port;
    const char* file;  // null: none found
    int substream;
    uint64_t count;
    friend void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }
};

class ProcAsoundTable : public ProcAsoundTest, public ::testing::WithParamInterface<OutputCase> {};

// Port P of a card's bridge is substream P % 32 of rawmidi device P / 32.
TEST_P(ProcAsoundTable, FindsTheSubstreamBehindTheSequencerPort) {
    const OutputCase& c = GetParam();
    const std::optional<RawmidiSubstream> found =
        ProcAsound(root.path()).FindOutput(c.card, c.port);
    ASSERT_EQ(found.has_value(), c.file != nullptr);
    if (!found)
        return;
    EXPECT_EQ(found->proc, root / c.file);
    EXPECT_EQ(found->substream, c.substream);
    EXPECT_EQ(ProcAsound::Transmitted(*found), c.count);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcAsoundTable,
    ::testing::Values(OutputCase{"FirstPort", 1, 0, "card1/midi0", 0, 100},
                      OutputCase{"SecondPort", 1, 1, "card1/midi0", 1, 101},
                      OutputCase{"FirstPortOfTheSecondDevice", 1, 32, "card1/midi1", 0, 200},
                      OutputCase{"SecondPortOfTheSecondDevice", 1, 33, "card1/midi1", 1, 201},
                      OutputCase{"NoSuchOutput", 1, 2, nullptr, 0, 0},
                      OutputCase{"NoSuchDevice", 1, 64, nullptr, 0, 0},
                      OutputCase{"InputOnlyCard", 2, 0, nullptr, 0, 0},
                      OutputCase{"CardWithoutMidi", 0, 0, nullptr, 0, 0},
                      OutputCase{"NoSuchCard", 3, 0, nullptr, 0, 0},
                      OutputCase{"NoCard", -1, 0, nullptr, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The count is read afresh each time, and a card that went away has none.
TEST_F(ProcAsoundTest, FollowsTheCountUntilTheCardGoesAway) {
    const std::optional<RawmidiSubstream> found = ProcAsound(root.path()).FindOutput(1, 33);
    ASSERT_TRUE(found);
    Write("card1/midi1", RawmidiText(2, 5000));
    EXPECT_EQ(ProcAsound::Transmitted(*found), 5001u);
    std::filesystem::remove_all(root / "card1");
    EXPECT_EQ(ProcAsound::Transmitted(*found), std::nullopt);
}

}  // namespace
