// Sends over the real ALSA and USB path, inside the USB test bed's guest (see usb-bed.sh): the
// program's ALSA backend, the kernel's sequencer and its bridge to the USB MIDI driver, and an
// emulated device that the simulator plays on the gadget's side. Every case checks what the
// device received byte for byte, by the rule of Arrivals.h.

#include <gtest/gtest.h>
#include <rtmidi/RtMidi.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Arrivals.h"
#include "RealFixtures.h"
#include "ScriptedPrompts.h"
#include "SimulatorProcess.h"
#include "UsbGadget.h"
#include "bank/BankAudition.h"
#include "link/AxePort.h"
#include "link/DeviceLink.h"
#include "link/MidiBackendFactory.h"
#include "sender/ImageCheck.h"
#include "sender/SyxSender.h"
#include "sysex/Sysex.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Pace = UsbGadget::Pace;

UsbGadget& Gadget() {
    static UsbGadget gadget;
    return gadget;
}

// The gadget plugged in at `pace`; fails the test when the bed cannot make it.
void PlugAt(Pace pace) {
    UsbGadget& gadget = Gadget();
    if (gadget.CurrentPace() != pace) {
        ASSERT_TRUE(gadget.SetPace(pace));
    }
    if (!gadget.Plugged()) {
        ASSERT_TRUE(gadget.Plug());
    }
}

Bytes ReadFixture(const std::string& tail) {
    Bytes bytes;
    EXPECT_TRUE(ReadWholeFile(real_fixtures::Path(tail), bytes)) << tail;
    return bytes;
}

// The part of `image` (as SendSyxImage left it) that went to the device.
Bytes SentPart(Bytes image) {
    const bool ir = ClassifySyxImage(image.data(), image.size()).kind == SYX_IR;
    image.resize(
        CheckSyxImage(image.data(), image.size(), ir ? FN_IR_END : FN_PRESET_END, true).length);
    return image;
}

Bytes Concatenated(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// What a device of `model` receives from a connect: the handshake and its follow-up.
Bytes Greeting(uint8_t model) {
    return Concatenated({BuildWhoAmI(), BuildHandshakeFollowup(model)});
}

// The device (the simulator on the gadget's node) and the program's link to it over ALSA.
struct Device {
    explicit Device(uint8_t model)
        : sim({.model = model, .extraArguments = {"--rawmidi", Gadget().DeviceNode(), "--quiet"}}) {
    }

    bool Start() {
        if (!sim.Start()) {
            ADD_FAILURE() << sim.Error();
            return false;
        }
        return true;
    }

    // Whether the device received `sends` from the link's start, and nothing else: a marker
    // sent after them shows where they end.
    ::testing::AssertionResult Received(CDeviceLink& link, const std::vector<ExpectedSend>& sends) {
        ArrivalCursor fromTheStart;
        return ArrivedBeforeMarker(link, sim, fromTheStart, sends);
    }

    // For the unpaced control, which sends no marker: waits until the record stops growing for
    // a moment and holds at least `size` bytes.
    Bytes RecordOnceStill(size_t size) {
        sim.WaitForRecordedSize(size, std::chrono::seconds(30));
        size_t last = SIZE_MAX;
        while (sim.RecordedSize() != last) {
            last = sim.RecordedSize();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        return sim.RecordedBytes();
    }

    SimulatorProcess sim;
};

struct Link {
    Link() : link(CreateMidiBackend(), prompts) {}
    ScriptedPrompts prompts;
    CDeviceLink link;
};

// Whether this process holds the host's rawmidi node of the device (the program writes to the
// card directly) among its open files.
bool HoldsTheDevicesRawmidiNode() {
    const std::string node = HostRawmidiNode();
    if (node.empty())
        return false;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        if (std::filesystem::read_symlink(entry.path(), error) == node)
            return true;
    }
    return false;
}

// Another program with the device's ports open through the sequencer, to send and to receive,
// in a process of its own until it is stopped. Its connection to send makes the sequencer's
// bridge hold the card's rawmidi node.
class OtherProgram {
  public:
    ~OtherProgram() { Stop(); }

    ::testing::AssertionResult Start() {
        int toChild[2];
        int fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0)
            return ::testing::AssertionFailure() << "no pipe";
        m_pid = fork();
        if (m_pid < 0)
            return ::testing::AssertionFailure() << "no fork";
        if (m_pid == 0) {
            close(toChild[1]);
            close(fromChild[0]);
            _exit(HoldThePorts(fromChild[1], toChild[0]));
        }
        close(toChild[0]);
        close(fromChild[1]);
        m_toChild = toChild[1];
        m_fromChild = fromChild[0];
        char ready = 0;
        if (read(m_fromChild, &ready, 1) != 1 || ready != 'y')
            return ::testing::AssertionFailure() << "the other program could not open the ports";
        return ::testing::AssertionSuccess();
    }

    // Ends the other program; true when it had held the ports to the end.
    bool Stop() {
        if (m_pid <= 0)
            return true;
        close(m_toChild);
        int status = -1;
        waitpid(m_pid, &status, 0);
        close(m_fromChild);
        m_pid = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

  private:
    // The child: opens the ports, says 'y' (or 'n'), and holds them until the pipe closes.
    static int HoldThePorts(int ready, int done) {
        int status = 1;
        try {
            RtMidiOut out(RtMidi::LINUX_ALSA, "Other program");
            RtMidiIn in(RtMidi::LINUX_ALSA, "Other program");
            std::vector<std::string> outs;
            std::vector<std::string> ins;
            for (unsigned i = 0; i < out.getPortCount(); ++i)
                outs.push_back(out.getPortName(i));
            for (unsigned i = 0; i < in.getPortCount(); ++i)
                ins.push_back(in.getPortName(i));
            if (FindAxePort(outs) >= 0 && FindAxePort(ins) >= 0) {
                out.openPort(static_cast<unsigned>(FindAxePort(outs)));
                in.openPort(static_cast<unsigned>(FindAxePort(ins)));
                status = 0;
            }
            const char answer = status == 0 ? 'y' : 'n';
            if (write(ready, &answer, 1) == 1) {
                char ignored;
                while (read(done, &ignored, 1) > 0) {
                }
            }
        } catch (...) {
        }
        return status;
    }

    pid_t m_pid = -1;
    int m_toChild = -1;
    int m_fromChild = -1;
};

class UsbBedTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(Gadget().Create()) << "no USB gadget support"; }
    void SetUp() override {
        if (!real_fixtures::Present())
            REAL_FIXTURES_MISSING();
    }
};

// ---------------------------------------------------------------------------------------------
// Real presets, IRs and bank rows arrive byte for byte, at full speed and when the device holds
// the host back

enum class Item { Preset, Ir, BankRow };

struct TransferCase {
    const char* name;
    uint8_t model;
    Pace pace;
    std::vector<std::string> files;  // a bank row is cut from these, one after another
    Item item;
};

class ByteExactTest : public UsbBedTest, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(ByteExactTest, ArrivesWhole) {
    const TransferCase& c = GetParam();
    PlugAt(c.pace);
    Device device(c.model);
    ASSERT_TRUE(device.Start());
    Link program;
    ASSERT_TRUE(program.link.Connect()) << "boxes: " << program.prompts.boxes.size();
    ASSERT_EQ(program.link.Model(), c.model);
    // No other program has the port: the program writes to the card itself.
    EXPECT_TRUE(HoldsTheDevicesRawmidiNode());

    std::vector<Bytes> files;
    for (const std::string& file : c.files)
        files.push_back(ReadFixture(file));
    Bytes image = files.front();
    if (c.item == Item::BankRow) {
        const Bytes bank = Concatenated(files);
        const std::vector<t_preset> rows = CutBankIntoPresets(bank);
        ASSERT_GE(rows.size(), 2u);
        // A row from the middle of the bank.
        const t_preset& row = rows[rows.size() / 2];
        image.assign(bank.begin() + static_cast<std::ptrdiff_t>(row.offset),
                     bank.begin() + static_cast<std::ptrdiff_t>(row.offset + row.size));
    }
    const auto start = std::chrono::steady_clock::now();
    const SendResult result = SendSyxImage(program.link, image, {CAB_BLOCK_1});
    ASSERT_TRUE(result) << result.reason;
    // For the reader of the log: the pace the device held the host to.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("    %zu bytes sent in %.2f s\n", image.size(), seconds);

    std::vector<ExpectedSend> expected{PlainSend(Greeting(c.model))};
    if (c.item == Item::Ir)
        expected.push_back(
            PlainSend(BuildCabSelection(c.model, CAB_BLOCK_1_ID, CabSelectionValue(c.model, -1))));
    expected.push_back(ImageSend(SentPart(image)));
    EXPECT_TRUE(device.Received(program.link, expected))
        << "the device received other bytes than were sent";
}

const std::vector<std::string> kIiBank = {"V12_Bank_A.syx"};
const std::vector<std::string> kXlPresets = {"p002547_PRSCleanwSauce.syx", "p002555_90sRack.syx",
                                             "p002584_RicardoTeixeira_HarmoPitcher.syx"};

INSTANTIATE_TEST_SUITE_P(
    Items, ByteExactTest,
    ::testing::Values(
        // Full speed first, then the back-pressuring pace: the gadget is set up twice only.
        TransferCase{"IiPresetFull", 0x03, UsbGadget::FULL_SPEED, {"one_amp.syx"}, Item::Preset},
        TransferCase{"IiIrFull", 0x03, UsbGadget::FULL_SPEED, {"FreakIR.syx"}, Item::Ir},
        TransferCase{"IiBankRowFull", 0x03, UsbGadget::FULL_SPEED, kIiBank, Item::BankRow},
        TransferCase{"XlPresetFull", 0x06, UsbGadget::FULL_SPEED, kXlPresets, Item::Preset},
        TransferCase{"XlIrFull", 0x06, UsbGadget::FULL_SPEED, {"FreakIR.syx"}, Item::Ir},
        TransferCase{"XlBankRowFull", 0x06, UsbGadget::FULL_SPEED, kXlPresets, Item::BankRow},
        TransferCase{"IiPresetPaced",
                     0x03,
                     UsbGadget::BACK_PRESSURE,
                     {"p001223_Decent12String.syx"},
                     Item::Preset},
        TransferCase{"IiIrPaced", 0x03, UsbGadget::BACK_PRESSURE, {"FreakIR.syx"}, Item::Ir},
        TransferCase{"IiBankRowPaced", 0x03, UsbGadget::BACK_PRESSURE, kIiBank, Item::BankRow},
        TransferCase{"XlPresetPaced", 0x06, UsbGadget::BACK_PRESSURE, kXlPresets, Item::Preset},
        TransferCase{"XlIrPaced",
                     0x06,
                     UsbGadget::BACK_PRESSURE,
                     {"p002231_gtrbody_ultrares.syx"},
                     Item::Ir},
        TransferCase{"XlBankRowPaced", 0x06, UsbGadget::BACK_PRESSURE, kXlPresets, Item::BankRow}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The control: a sender that does not pace itself loses data on the same path, so the bed does
// catch loss

// Now and then one image gets through whole, when the device happens to keep up with the
// sender: the control sends again, up to this many images, until something is lost.
constexpr size_t UNPACED_TRIES = 5;

TEST_F(UsbBedTest, AnUnpacedSenderLosesData) {
    PlugAt(UsbGadget::BACK_PRESSURE);
    Device device(0x03);
    ASSERT_TRUE(device.Start());
    const Bytes ir = ReadFixture("FreakIR.syx");
    RtMidiOut out(RtMidi::LINUX_ALSA, "Unpaced sender");
    std::vector<std::string> names;
    for (unsigned i = 0; i < out.getPortCount(); ++i)
        names.push_back(out.getPortName(i));
    const int port = FindAxePort(names);
    ASSERT_GE(port, 0);
    out.openPort(static_cast<unsigned>(port));
    size_t sent = 0;
    size_t got = 0;
    while (got == sent && sent < UNPACED_TRIES * ir.size()) {
        for (const auto& [offset, length] : SplitSysexMessages(ir.data(), ir.size()))
            out.sendMessage(ir.data() + offset, length);
        sent += ir.size();
        // Long enough for everything that survived to leave.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        got = device.RecordOnceStill(1).size();
    }
    EXPECT_LT(got, sent) << "nothing was lost: the bed would not catch a loss";
}

// ---------------------------------------------------------------------------------------------
// The device pulled out, and plugged in again

TEST_F(UsbBedTest, PulledOutInTheMiddleOfASendFailsItClearly) {
    PlugAt(UsbGadget::BACK_PRESSURE);
    Device device(0x03);
    ASSERT_TRUE(device.Start());
    Link program;
    ASSERT_TRUE(program.link.Connect());
    bool pulled = false;
    program.link.SetProgressListener([&](size_t sent, size_t) {
        if (!pulled && sent >= 4000) {
            pulled = true;
            Gadget().Unplug();
        }
    });
    Bytes ir = ReadFixture("FreakIR.syx");

    const SendResult result = SendSyxImage(program.link, ir, {CAB_BLOCK_1});
    EXPECT_FALSE(result);
    EXPECT_TRUE(pulled);
    const std::string error = result.reason;
    EXPECT_NE(error.find("did not arrive whole"), std::string::npos) << error;
    EXPECT_TRUE(program.link.Lost());
}

TEST_F(UsbBedTest, PulledOutBetweenItemsThenPluggedBackTheNextSendFindsIt) {
    PlugAt(UsbGadget::FULL_SPEED);
    auto device = std::make_unique<Device>(0x03);
    ASSERT_TRUE(device->Start());
    Link program;
    ASSERT_TRUE(program.link.Connect());
    Bytes first = ReadFixture("one_amp.syx");
    ASSERT_TRUE(SendSyxImage(program.link, first, {CAB_BLOCK_1}));

    ASSERT_TRUE(Gadget().Unplug());
    device.reset();
    Bytes second = ReadFixture("p002913_SAVAGE120II.syx");
    const SendResult whileGone = SendSyxImage(program.link, second, {CAB_BLOCK_1});
    EXPECT_FALSE(whileGone);
    EXPECT_FALSE(program.link.FoundAgain());
    EXPECT_NE(whileGone.reason.find("AxeFX"), std::string::npos);
    // Still gone: the next send says so, and sends nothing.
    const SendResult stillGone = SendSyxImage(program.link, second, {CAB_BLOCK_1});
    EXPECT_FALSE(stillGone);
    EXPECT_EQ(stillGone.reason, TEXT_DEVICE_NOT_BACK);

    // Plugged in again, now as an XL: the handshake is repeated and the send goes to it.
    ASSERT_TRUE(Gadget().Plug());
    Device back(0x06);
    ASSERT_TRUE(back.Start());
    Bytes third = ReadFixture("p002555_90sRack.syx");
    const SendResult found = SendSyxImage(program.link, third, {CAB_BLOCK_1});
    ASSERT_TRUE(found) << found.reason;
    EXPECT_TRUE(program.link.FoundAgain());
    EXPECT_EQ(program.link.Model(), 0x06);
    EXPECT_TRUE(
        back.Received(program.link, {PlainSend(Greeting(0x06)), ImageSend(SentPart(third))}));
}

// Swapped between two items with no failed send to give it away: the II pulled out and an XL
// plugged in its place (the same names, and as a rule the same card number), then the II again.
// Each send greets the unit that is there now before the file's model is looked at: on the
// card's rawmidi node, whose handle dies with the card, and through the sequencer when another
// program has the port, where a port made again at the same address has lost our connection.
class SwapTest : public UsbBedTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SwapTest, SwappedForAnXlAndBackEachSendGreetsTheUnitThatIsThere) {
    const bool shared = GetParam();
    PlugAt(UsbGadget::FULL_SPEED);
    OtherProgram other;
    // Plugs the unit of `model` in, with the other program on its port when the port is shared.
    auto plugIn = [&](uint8_t model) {
        auto unit = std::make_unique<Device>(model);
        EXPECT_TRUE(unit->Start());
        if (shared) {
            EXPECT_TRUE(other.Start());
        }
        return unit;
    };
    auto pullOut = [&](std::unique_ptr<Device>& unit) {
        ASSERT_TRUE(Gadget().Unplug());
        unit.reset();
        other.Stop();
        ASSERT_TRUE(Gadget().Plug());
    };
    auto unit = plugIn(0x03);
    Link program;
    ASSERT_TRUE(program.link.Connect());
    EXPECT_EQ(HoldsTheDevicesRawmidiNode(), !shared);
    const Bytes iiPreset = ReadFixture("one_amp.syx");
    Bytes image = iiPreset;
    ASSERT_TRUE(SendSyxImage(program.link, image, {CAB_BLOCK_1}));

    pullOut(unit);
    unit = plugIn(0x06);
    image = iiPreset;
    const SendResult refused = SendSyxImage(program.link, image, {CAB_BLOCK_1});
    EXPECT_EQ(refused.outcome, SendOutcome::Refused);
    EXPECT_EQ(refused.reason, TEXT_FOR_II_MODEL);
    EXPECT_TRUE(program.link.FoundAgain());
    EXPECT_EQ(program.link.Model(), 0x06);
    EXPECT_TRUE(unit->Received(program.link, {PlainSend(Greeting(0x06))}));

    pullOut(unit);
    unit = plugIn(0x03);
    image = iiPreset;
    const SendResult sent = SendSyxImage(program.link, image, {CAB_BLOCK_1});
    ASSERT_TRUE(sent) << sent.reason;
    EXPECT_TRUE(program.link.FoundAgain());
    EXPECT_EQ(program.link.Model(), 0x03);
    EXPECT_TRUE(
        unit->Received(program.link, {PlainSend(Greeting(0x03)), ImageSend(SentPart(image))}));
    EXPECT_EQ(HoldsTheDevicesRawmidiNode(), !shared);
}

INSTANTIATE_TEST_SUITE_P(Ports, SwapTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PortShared" : "PortOwn"; });

// ---------------------------------------------------------------------------------------------
// Another program holding the device's ports open does not keep the program from sending

TEST_F(UsbBedTest, ASecondProgramWithTheDevicesPortOpen) {
    PlugAt(UsbGadget::BACK_PRESSURE);
    Device device(0x03);
    ASSERT_TRUE(device.Start());
    OtherProgram other;
    ASSERT_TRUE(other.Start());

    Link program;
    ASSERT_TRUE(program.link.Connect());
    // The other program's connection holds the card's node: the program sends through the
    // sequencer, paced.
    EXPECT_FALSE(HoldsTheDevicesRawmidiNode());
    Bytes preset = ReadFixture("p000446_VaiToLive.syx");
    EXPECT_TRUE(SendSyxImage(program.link, preset, {CAB_BLOCK_1}));
    EXPECT_TRUE(
        device.Received(program.link, {PlainSend(Greeting(0x03)), ImageSend(SentPart(preset))}));
    EXPECT_TRUE(other.Stop()) << "the other program lost its ports";
}

}  // namespace
