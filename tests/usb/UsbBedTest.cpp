// Sends over the real ALSA and USB path, inside the USB test bed's guest (see usb-bed.sh): the
// program's ALSA backend, the kernel's sequencer and its bridge to the USB MIDI driver, and an
// emulated device that the simulator plays on the gadget's side. Every case checks what the
// device received byte for byte, by the rule of Arrivals.h.

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <rtmidi/RtMidi.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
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

// A send of `image` by SendSyxImage, and whether the program held the device's rawmidi node
// while it handed the send over (seen at its first message). Between sends it holds none.
struct WatchedSend {
    SendResult result;
    bool heldTheNode = false;
};

WatchedSend SendWatchingTheNode(CDeviceLink& link, Bytes& image) {
    WatchedSend send;
    bool looked = false;
    link.SetProgressListener([&](size_t, size_t) {
        if (!looked) {
            looked = true;
            send.heldTheNode = HoldsTheDevicesRawmidiNode();
        }
    });
    send.result = SendSyxImage(link, image, {CAB_BLOCK_1});
    link.SetProgressListener(nullptr);
    return send;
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

// How another program sends to the device: as amidi does, to the card's rawmidi node, or as a
// DAW or an editor does, through the sequencer.
enum class OtherWay { Rawmidi, Sequencer };

// The child of AnotherProgramSends: 0 once `bytes` went out.
int SendAsAnotherProgram(OtherWay way, const Bytes& bytes) {
    if (way == OtherWay::Rawmidi) {
        // As amidi opens it: a node that another program holds is refused at once, not waited
        // for; the writes then wait for room.
        snd_rawmidi_t* output = nullptr;
        if (snd_rawmidi_open(nullptr, &output, HostRawmidiName().c_str(), SND_RAWMIDI_NONBLOCK) < 0)
            return 1;
        snd_rawmidi_nonblock(output, 0);
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t written =
                snd_rawmidi_write(output, bytes.data() + done, bytes.size() - done);
            if (written < 0)
                break;
            done += static_cast<size_t>(written);
        }
        const bool sent = done == bytes.size() && snd_rawmidi_drain(output) == 0;
        snd_rawmidi_close(output);
        return sent ? 0 : 1;
    }
    try {
        RtMidiOut out(RtMidi::LINUX_ALSA, "Other program");
        std::vector<std::string> names;
        for (unsigned i = 0; i < out.getPortCount(); ++i)
            names.push_back(out.getPortName(i));
        if (FindAxePort(names) < 0)
            return 1;
        out.openPort(static_cast<unsigned>(FindAxePort(names)));
        for (const auto& [offset, length] : SplitSysexMessages(bytes.data(), bytes.size()))
            out.sendMessage(bytes.data() + offset, length);
        // Closing the connection waits until the bridge has sent what it holds.
        return 0;
    } catch (...) {
        return 1;
    }
}

// Another program, in a process of its own, connects to the device, sends `bytes` and ends;
// true when it could.
bool AnotherProgramSends(OtherWay way, const Bytes& bytes) {
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0)
        _exit(SendAsAnotherProgram(way, bytes));
    int status = -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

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
    EXPECT_FALSE(HoldsTheDevicesRawmidiNode()) << "the node is held between sends";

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
    const WatchedSend sent = SendWatchingTheNode(program.link, image);
    const SendResult& result = sent.result;
    ASSERT_TRUE(result) << result.reason;
    // No other program has the port: the program writes to the card itself, for the send.
    EXPECT_TRUE(sent.heldTheNode);
    EXPECT_FALSE(HoldsTheDevicesRawmidiNode());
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
// Each send greets the unit that is there now before the file's model is looked at, on the
// card's rawmidi node and through the sequencer when another program has the port: the card's
// handle that the program holds between sends dies with the card.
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
    const Bytes iiPreset = ReadFixture("one_amp.syx");
    Bytes image = iiPreset;
    const WatchedSend first = SendWatchingTheNode(program.link, image);
    ASSERT_TRUE(first.result) << first.result.reason;
    EXPECT_EQ(first.heldTheNode, !shared);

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
    const WatchedSend sent = SendWatchingTheNode(program.link, image);
    ASSERT_TRUE(sent.result) << sent.result.reason;
    EXPECT_EQ(sent.heldTheNode, !shared);
    EXPECT_TRUE(program.link.FoundAgain());
    EXPECT_EQ(program.link.Model(), 0x03);
    EXPECT_TRUE(
        unit->Received(program.link, {PlainSend(Greeting(0x03)), ImageSend(SentPart(image))}));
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
    Bytes preset = ReadFixture("p000446_VaiToLive.syx");
    const WatchedSend sent = SendWatchingTheNode(program.link, preset);
    EXPECT_TRUE(sent.result) << sent.result.reason;
    EXPECT_FALSE(sent.heldTheNode);
    EXPECT_TRUE(
        device.Received(program.link, {PlainSend(Greeting(0x03)), ImageSend(SentPart(preset))}));
    EXPECT_TRUE(other.Stop()) << "the other program lost its ports";
}

// ---------------------------------------------------------------------------------------------
// The port is shared between sends: the program holds the card's node only while it sends

// The whole messages at the start of `bytes` that make at most `limit` bytes.
Bytes FirstMessages(const Bytes& bytes, size_t limit) {
    size_t end = 0;
    for (const auto& [offset, length] : SplitSysexMessages(bytes.data(), bytes.size())) {
        if (offset + length > limit)
            break;
        end = offset + length;
    }
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end));
}

struct IdleCase {
    const char* name;
    OtherWay way;
    // How much of a preset the other program sends. A sender through the sequencer that does not
    // pace itself loses what no longer fits the bridge's 4 KB buffer (see the control above): it
    // sends less than that.
    size_t limit;
};

class IdleTest : public UsbBedTest, public ::testing::WithParamInterface<IdleCase> {};

// The program connected and sent, then sits idle: another program sends to the device, and its
// bytes arrive whole; then the program sends again, on the card's node.
TEST_P(IdleTest, AnotherProgramSendsWhileTheProgramIsIdle) {
    const IdleCase& c = GetParam();
    PlugAt(UsbGadget::FULL_SPEED);
    Device device(0x03);
    ASSERT_TRUE(device.Start());
    Link program;
    ASSERT_TRUE(program.link.Connect());
    Bytes first = ReadFixture("one_amp.syx");
    const WatchedSend sentFirst = SendWatchingTheNode(program.link, first);
    ASSERT_TRUE(sentFirst.result) << sentFirst.result.reason;
    EXPECT_TRUE(sentFirst.heldTheNode);

    const Bytes theirs = FirstMessages(ReadFixture("p001223_Decent12String.syx"), c.limit);
    ASSERT_FALSE(theirs.empty());
    EXPECT_TRUE(AnotherProgramSends(c.way, theirs))
        << "the other program could not send: the program keeps the port while idle";

    Bytes second = ReadFixture("p000446_VaiToLive.syx");
    const WatchedSend sentSecond = SendWatchingTheNode(program.link, second);
    ASSERT_TRUE(sentSecond.result) << sentSecond.result.reason;
    EXPECT_TRUE(sentSecond.heldTheNode) << "the node is free again";
    EXPECT_TRUE(
        device.Received(program.link, {PlainSend(Greeting(0x03)), ImageSend(SentPart(first)),
                                       PlainSend(theirs), ImageSend(SentPart(second))}));
}

INSTANTIATE_TEST_SUITE_P(OtherPrograms, IdleTest,
                         ::testing::Values(IdleCase{"AsAmidi", OtherWay::Rawmidi, SIZE_MAX},
                                           IdleCase{"ThroughTheSequencer", OtherWay::Sequencer,
                                                    2000}),
                         [](const auto& info) { return std::string(info.param.name); });

// Another program connects to the port after the program has sent, and stays: the program's next
// send finds the node busy and goes through the sequencer, paced, losing nothing; once the other
// program has gone, the send after it has the node again.
TEST_F(UsbBedTest, AProgramConnectedBetweenSendsAndGoneAgain) {
    PlugAt(UsbGadget::FULL_SPEED);
    Device device(0x03);
    ASSERT_TRUE(device.Start());
    Link program;
    ASSERT_TRUE(program.link.Connect());
    Bytes first = ReadFixture("one_amp.syx");
    const WatchedSend sentFirst = SendWatchingTheNode(program.link, first);
    ASSERT_TRUE(sentFirst.result) << sentFirst.result.reason;
    EXPECT_TRUE(sentFirst.heldTheNode);

    OtherProgram other;
    ASSERT_TRUE(other.Start()) << "the program keeps the port while idle";
    Bytes second = ReadFixture("p000446_VaiToLive.syx");
    const WatchedSend sentSecond = SendWatchingTheNode(program.link, second);
    ASSERT_TRUE(sentSecond.result) << sentSecond.result.reason;
    EXPECT_FALSE(sentSecond.heldTheNode);
    EXPECT_TRUE(other.Stop()) << "the other program lost its ports";

    Bytes third = ReadFixture("p001223_Decent12String.syx");
    const WatchedSend sentThird = SendWatchingTheNode(program.link, third);
    ASSERT_TRUE(sentThird.result) << sentThird.result.reason;
    EXPECT_TRUE(sentThird.heldTheNode) << "the node is free again";
    EXPECT_TRUE(
        device.Received(program.link, {PlainSend(Greeting(0x03)), ImageSend(SentPart(first)),
                                       ImageSend(SentPart(second)), ImageSend(SentPart(third))}));
}

}  // namespace
