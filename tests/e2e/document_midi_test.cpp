// The document and the image sender over a real MIDI bus, with the simulator as the device.
#include <gtest/gtest.h>

#include <filesystem>

#include "Arrivals.h"
#include "GeneratedImages.h"
#include "RecordingView.h"
#include "ScriptedPrompts.h"
#include "SentBytes.h"
#include "SimulatorProcess.h"
#include "SyxImages.h"
#include "document/ToneferryDoc.h"
#include "link/DeviceLink.h"
#include "link/MidiBackendFactory.h"
#include "sender/SyxSender.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

struct ConnectedDevice {
    explicit ConnectedDevice(uint8_t model) : sim({.model = model}) {}
    ::testing::AssertionResult Connect() {
        if (!sim.Start())
            return ::testing::AssertionFailure() << sim.Error();
        link = std::make_unique<CDeviceLink>(CreateMidiBackend(), prompts);
        if (!link->Connect()) {
            ::testing::AssertionResult failure = ::testing::AssertionFailure();
            failure << "no connection";
            for (const std::string& box : prompts.boxes)
                failure << "; box: " << box;
            return failure;
        }
        if (!sim.WaitForMessages(2))  // WHO_AM_I and the follow-up
            return ::testing::AssertionFailure() << "the handshake did not arrive";
        afterHandshake = CursorNow(sim, *link);
        return ::testing::AssertionSuccess();
    }
    // Whether the simulator received `sends` after the handshake, and nothing else.
    ::testing::AssertionResult ArrivedAfterHandshake(const std::vector<ExpectedSend>& sends) {
        return ArrivedBeforeMarker(*link, sim, afterHandshake, sends);
    }

    SimulatorProcess sim;
    ScriptedPrompts prompts;
    std::unique_ptr<CDeviceLink> link;
    ArrivalCursor afterHandshake;
};

Bytes WithChecksum(Bytes message) {
    message[message.size() - 2] = SysexChecksum(message.data(), message.size() - 2);
    return message;
}

}  // namespace

TEST(DocumentOverMidi, IrForBothCabBlocksOnAnXl) {
    ConnectedDevice device(0x06);
    ASSERT_TRUE(device.Connect());
    const Bytes ir = GenerateIr();  // an Axe-Fx II IR: 1-byte slot header
    Bytes image = ir;
    ASSERT_TRUE(SendSyxImage(*device.link, image, {CabBlockFlagsFromText("Both")}));

    std::vector<Bytes> expected = {
        {0xF0, 0x00, 0x01, 0x74, 0x06, 0x02, 0x6C, 0x00, 0x00, 0x00, 0x33, 0x09, 0x00, 0x01, 0x56,
         0xF7},
        WithChecksum({0xF0, 0x00, 0x01, 0x74, 0x06, 0x02, 0x6D, 0x00, 0x00, 0x00, 0x33, 0x09, 0x00,
                      0x01, 0x00, 0xF7}),
        // The header in the XL's layout: the scratchpad 512 as 04 00, the rest one place later.
        WithChecksum({0xF0, 0x00, 0x01, 0x74, 0x06, 0x7A, 0x04, 0x00, ir[7], ir[8], 0x00, 0xF7}),
    };
    size_t offset = 11;
    while (offset < ir.size()) {
        size_t end = offset;
        while (ir[end] != 0xF7)
            ++end;
        Bytes message(ir.begin() + static_cast<long>(offset),
                      ir.begin() + static_cast<long>(end + 1));
        message[4] = 0x06;
        expected.push_back(WithChecksum(message));
        offset = end + 1;
    }
    // The cab selections one send each, then the IR.
    std::vector<ExpectedSend> sends = {PlainSend(expected[0]), PlainSend(expected[1]),
                                       ImageSend({})};
    for (size_t i = 2; i < expected.size(); ++i)
        sends[2].bytes.insert(sends[2].bytes.end(), expected[i].begin(), expected[i].end());
    EXPECT_TRUE(device.ArrivedAfterHandshake(sends));
}

TEST(DocumentOverMidi, FailedSendKeepsThePositionAndDisablesMark) {
    ConnectedDevice device(0x03);
    ASSERT_TRUE(device.Connect());
    TempFolder folder;
    WriteFile(folder / "a.syx", MakePreset(0x03, 1));
    WriteFile(folder / "b.syx", MakePreset(0x06, 2));  // refused by a II
    WriteFile(folder / "c.syx", MakePreset(0x03, 3));

    RecordingView view;
    CToneferryDoc doc(*device.link, device.prompts);
    doc.SetView(&view);
    doc.SetLoopChecked(false);
    ASSERT_TRUE(doc.OnOpenDocument(folder.path().string()));
    const std::string refused = (folder / "b.syx").string();
    // The folder is scanned in the order the file system lists it, so the refused file may be
    // first (sent by the open), in the middle or last: step to it, wherever it is.
    ASSERT_EQ(doc.ItemCount(), 3u);
    auto current = [&] { return doc.ItemName(doc.CurrentPosition().value()); };
    int sentPresets = 1;
    while (sentPresets < 3 && current() != refused) {
        doc.SendNextItem();
        ++sentPresets;
    }
    ASSERT_EQ(current(), refused);
    EXPECT_FALSE(view.On(Control::Mark));
    EXPECT_EQ(view.reports.back(), std::make_pair(true, refused));

    // Re-sending fails again on the same item.
    const size_t reportsBefore = view.reports.size();
    doc.ResendCurrentItem();
    EXPECT_EQ(current(), refused);
    ASSERT_EQ(view.reports.size(), reportsBefore + 1);
    EXPECT_EQ(view.reports.back(), std::make_pair(true, refused));
    EXPECT_FALSE(view.On(Control::Mark));

    // Next goes on from there: to the item after it, or back to the first when it was last.
    const size_t at = *doc.CurrentPosition();
    const std::string following = doc.ItemName(at + 1 < doc.ItemCount() ? at + 1 : 0);
    doc.SendNextItem();
    ++sentPresets;
    EXPECT_TRUE(view.On(Control::Mark));
    EXPECT_EQ(current(), following);
    EXPECT_EQ(view.reports.back(), std::make_pair(false, following));

    // Each preset reported sent arrived whole, in the order sent; the refused one sent nothing.
    std::vector<ExpectedSend> sends;
    for (const auto& [failed, name] : view.reports)
        if (!failed)
            for (ExpectedSend& send : AsSentSends(ReadBytes(name), 0x03))
                sends.push_back(std::move(send));
    EXPECT_EQ(sends.size(), static_cast<size_t>(sentPresets - 1));
    EXPECT_TRUE(device.ArrivedAfterHandshake(sends));
}
