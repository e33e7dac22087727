// Faults from outside while the document steps through a collection over a real MIDI bus, with
// the simulator as the device: files and archives that change on disk after they were listed or
// opened, a second AXE device on the bus, and a device that freezes between two items. Whatever
// happens, every item is either reported sent and arrives whole, byte for byte as the sender
// made it, or fails with a report or a message and sends nothing; nothing hangs.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Arrivals.h"
#include "FakeMidiBackend.h"
#include "FaultSupport.h"
#include "GeneratedImages.h"
#include "MidiTestSupport.h"
#include "RarFixture.h"
#include "RecordingView.h"
#include "SentBytes.h"
#include "SimulatorProcess.h"
#include "SyxImages.h"
#include "ZipFixture.h"
#include "document/ToneferryDoc.h"
#include "sender/SyxSender.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t MODEL_II = 0x03;

// What the sender puts on the wire for each of `images` on an Axe-Fx II, send by send.
std::vector<ExpectedSend> AsSent(const std::vector<Bytes>& images) {
    std::vector<ExpectedSend> sends;
    for (const Bytes& image : images)
        for (ExpectedSend& send : AsSentSends(image, MODEL_II))
            sends.push_back(std::move(send));
    return sends;
}

// An Axe-Fx II preset of real size: header, 32 data messages, end (6,487 bytes).
Bytes IiPreset(uint32_t seed) {
    return GenerateImage(MODEL_II, {{0x77, 12, 1}, {0x78, 202, 32}, {0x79, 11, 1}}, seed);
}

// The document over a real link to one simulated Axe-Fx II, with a recording window.
class DocumentFaultTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Start()) << sim.Error();
        ASSERT_TRUE(real.link->Connect());
        ASSERT_TRUE(sim.WaitForMessages(2));  // WHO_AM_I and the follow-up
        afterHandshake = CursorNow(sim, *real.link);
        doc.SetView(&view);
        doc.SetLoopChecked(false);
    }

    // Whether the simulator received `sends` after the handshake, and nothing else.
    ::testing::AssertionResult ArrivedAfterHandshake(const std::vector<ExpectedSend>& sends) {
        return ArrivedBeforeMarker(*real.link, sim, afterHandshake, sends);
    }

    std::string Current() const { return doc.ItemName(doc.CurrentPosition().value()); }

    SimulatorProcess sim;
    ProgramLink real;
    RecordingView view;
    CToneferryDoc doc{*real.link, real.prompts};
    ArrivalCursor afterHandshake;
};

// ---------------------------------------------------------------------------------------------
// A folder whose files change between the listing and the send

enum class Replacement { InPlace, Renamed };

class FolderChangedTest : public DocumentFaultTest,
                          public ::testing::WithParamInterface<Replacement> {};

// Four files; after the open (which sends the first) the second is replaced with other bytes and
// the third deleted. The new bytes are what goes out, the deleted file is a failed send that
// sends nothing, and the fourth is still sent.
TEST_P(FolderChangedTest, NewBytesAreSentAndADeletedFileFailsAlone) {
    TempFolder folder;
    std::map<std::string, Bytes> contents;
    for (uint8_t tag = 1; tag <= 4; ++tag) {
        const fs::path path = folder / ("p" + std::to_string(tag) + ".syx");
        contents[path.string()] = MakePreset(MODEL_II, tag);
        WriteFile(path, contents[path.string()]);
    }
    ASSERT_TRUE(doc.OnOpenDocument(folder.path().string()));
    ASSERT_EQ(doc.ItemCount(), 4u);
    ASSERT_EQ(doc.CurrentPosition(), 0u);
    const std::string replaced = doc.ItemName(1);
    const std::string deleted = doc.ItemName(2);
    const std::string untouched = doc.ItemName(3);

    Bytes newer = MakePreset(MODEL_II, 0x55);
    newer.insert(newer.end(), {0x0D, 0x0A});  // a different length as well
    if (GetParam() == Replacement::InPlace) {
        WriteFile(replaced, newer);
    } else {
        WriteFile(replaced + ".new", newer);
        fs::rename(replaced + ".new", replaced);
    }
    fs::remove(deleted);

    for (int step = 0; step < 3; ++step)
        doc.SendNextItem();
    EXPECT_EQ(Current(), untouched);
    const std::vector<std::pair<bool, std::string>> reports = {
        {false, doc.ItemName(0)}, {false, replaced}, {true, deleted}, {false, untouched}};
    EXPECT_EQ(view.reports, reports);
    EXPECT_TRUE(real.prompts.boxes.empty());

    EXPECT_TRUE(
        ArrivedAfterHandshake(AsSent({contents[doc.ItemName(0)], newer, contents[untouched]})));
}

INSTANTIATE_TEST_SUITE_P(Replacements, FolderChangedTest,
                         ::testing::Values(Replacement::InPlace, Replacement::Renamed),
                         [](const ::testing::TestParamInfo<Replacement>& info) {
                             return info.param == Replacement::InPlace ? "InPlace" : "Renamed";
                         });

// ---------------------------------------------------------------------------------------------
// Archives changed on disk while they are open

// Four presets of real size, each a member of its own: the archive is larger than any buffer
// the reader keeps, so the members are read from the file itself when they are sent.
std::vector<Bytes> MemberImages(uint32_t firstSeed) {
    std::vector<Bytes> images;
    for (uint32_t i = 0; i < 4; ++i)
        images.push_back(IiPreset(firstSeed + i));
    return images;
}

std::vector<fixture::ZipMember> ZipMembers(const std::vector<Bytes>& images) {
    std::vector<fixture::ZipMember> members;
    for (size_t i = 0; i < images.size(); ++i)
        members.push_back({"m" + std::to_string(i) + ".syx", images[i], false});
    return members;
}

std::vector<fixture::RarMember> RarMembers(const std::vector<Bytes>& images) {
    std::vector<fixture::RarMember> members;
    for (size_t i = 0; i < images.size(); ++i)
        members.push_back({.name = "m" + std::to_string(i) + ".syx", .data = images[i]});
    return members;
}

void TruncateTo(const std::string& path, uintmax_t size) {
    fs::resize_file(path, size);
}

// Writes `bytes` over the file itself (same inode), as a copy onto it does.
void OverwriteInPlace(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A new file renamed over the old name, as an archiver that writes a temporary file does.
void ReplaceByRename(const std::string& path, const Bytes& bytes) {
    WriteFile(path + ".tmp", bytes);
    fs::rename(path + ".tmp", path);
}

// What is done to the archive's file once it is open.
struct ArchiveChange {
    const char* name;
    std::function<void(const std::string& path, const Bytes& other)> apply;
};

const ArchiveChange TRUNCATED{"Truncated", [](const std::string& path, const Bytes&) {
                                  TruncateTo(path, fs::file_size(path) / 3);
                              }};
const ArchiveChange OVERWRITTEN{
    "OverwrittenInPlace",
    [](const std::string& path, const Bytes& other) { OverwriteInPlace(path, other); }};
const ArchiveChange RENAMED_OVER{
    "ReplacedByRename",
    [](const std::string& path, const Bytes& other) { ReplaceByRename(path, other); }};
const ArchiveChange DELETED{"Deleted",
                            [](const std::string& path, const Bytes&) { fs::remove(path); }};

struct ArchiveCase {
    const char* format;  // "zip", "rar4", "rar5"
    ArchiveChange change;
    // The message box shown for each of the three items left, none of which is sent; nullptr:
    // they all go out as the archive held them when it was opened.
    const char* failure;
};

std::vector<ArchiveCase> ArchiveCases() {
    // A ZIP keeps its file open, so a new file under its name (renamed over it, or the name
    // deleted) leaves the opened archive readable; the same file cut short or overwritten no
    // longer holds the members its directory lists, and the reader says why.
    std::vector<ArchiveCase> cases = {
        {"zip", TRUNCATED, "Premature end of file"},
        {"zip", OVERWRITTEN, "CRC error"},
        {"zip", RENAMED_OVER, nullptr},
        {"zip", DELETED, nullptr},
    };
    // A RAR archive is read whole into memory when it is opened: nothing done to the file later
    // reaches its items.
    for (const char* format : {"rar4", "rar5"})
        for (const ArchiveChange& change : {TRUNCATED, OVERWRITTEN, RENAMED_OVER, DELETED})
            cases.push_back({format, change, nullptr});
    return cases;
}

class ArchiveChangedTest : public DocumentFaultTest,
                           public ::testing::WithParamInterface<ArchiveCase> {
  protected:
    static Bytes Build(const std::string& format, const std::vector<Bytes>& images,
                       const std::string& scratch) {
        if (format == "rar4")
            return fixture::BuildRar4(RarMembers(images));
        if (format == "rar5")
            return fixture::BuildRar5(RarMembers(images));
        fixture::WriteZip(scratch, ZipMembers(images));
        return ReadBytes(scratch);
    }
};

// The archive is opened (its first member sent), changed, then stepped through to its end.
TEST_P(ArchiveChangedTest, ItemsLeftAreSentWholeOrFailClearly) {
    const ArchiveCase& param = GetParam();
    const std::string extension = param.format == std::string("zip") ? ".zip" : ".rar";
    TempFolder folder;
    const std::string path = (folder / ("set" + extension)).string();
    const std::vector<Bytes> opened = MemberImages(1);
    // Another archive of the same names and layout, other presets in it.
    const std::vector<Bytes> others = MemberImages(0x41);
    WriteFile(path, Build(param.format, opened, (folder / "a.zip").string()));
    const Bytes other = Build(param.format, others, (folder / "b.zip").string());

    ASSERT_TRUE(doc.OnOpenDocument(path));
    ASSERT_EQ(doc.ItemCount(), 4u);
    param.change.apply(path, other);
    for (int step = 0; step < 3; ++step)
        doc.SendNextItem();
    EXPECT_EQ(doc.CurrentPosition(), 3u);

    std::vector<std::pair<bool, std::string>> reports = {{false, "m0.syx"}};
    std::vector<Bytes> sent = {opened[0]};
    if (param.failure) {
        // A member that cannot be read is a message box; no send is reported for it.
        EXPECT_EQ(real.prompts.boxes, std::vector<std::string>(3, param.failure));
    } else {
        for (size_t i = 1; i < 4; ++i) {
            reports.emplace_back(false, "m" + std::to_string(i) + ".syx");
            sent.push_back(opened[i]);
        }
        EXPECT_TRUE(real.prompts.boxes.empty());
    }
    EXPECT_EQ(view.reports, reports);
    EXPECT_TRUE(ArrivedAfterHandshake(AsSent(sent)));
}

INSTANTIATE_TEST_SUITE_P(Changes, ArchiveChangedTest, ::testing::ValuesIn(ArchiveCases()),
                         [](const ::testing::TestParamInfo<ArchiveCase>& info) {
                             return std::string(info.param.format) + "_" + info.param.change.name;
                         });

// ---------------------------------------------------------------------------------------------
// A device frozen between two items

// One preset goes to the device, which is then stopped (SIGSTOP) while the next preset is sent,
// stays stopped a moment longer, as a unit busy with something else would, and is continued.
class FrozenDeviceTest : public DocumentFaultTest {
  protected:
    void SetUp() override {
        DocumentFaultTest::SetUp();
        pid = SimulatorPid();
        ASSERT_GT(pid, 0);
        Bytes image = IiPreset(11);
        ASSERT_TRUE(SendSyxImage(*real.link, image, {CAB_BLOCK_1}));
        ASSERT_TRUE(ArrivedAfterHandshake(AsSent({IiPreset(11)})));
    }
    // Sends `preset` while the device is stopped; the send's reason when it failed with one.
    bool SendWhileFrozen(const Bytes& preset, std::optional<std::string>& error) {
        EXPECT_EQ(kill(pid, SIGSTOP), 0);
        EXPECT_TRUE(WaitForProcessState(pid, 'T'));
        Bytes image = preset;
        const SendResult result = SendSyxImage(*real.link, image, {CAB_BLOCK_1});
        const bool sent = result.Ok();
        error.reset();
        if (!result.reason.empty())
            error = result.reason;
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(kill(pid, SIGCONT), 0);
        return sent;
    }

    pid_t pid = -1;
};

// The send made during the freeze either arrives whole once the device runs again, or fails
// with a text that says why.
TEST_F(FrozenDeviceTest, SendDuringTheFreezeArrivesWholeOrFails) {
    const Bytes second = IiPreset(12);
    std::optional<std::string> error;
    if (SendWhileFrozen(second, error)) {
        EXPECT_TRUE(ArrivedAfterHandshake(AsSent({second})))
            << "the send during the freeze was reported as a success";
    } else {
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->find("did not arrive whole"), std::string::npos) << *error;
    }
}

// Once the device runs again, the next send goes through whole, whatever became of the one made
// during the freeze.
TEST_F(FrozenDeviceTest, NextSendAfterTheFreezeArrivesWhole) {
    std::optional<std::string> error;
    SendWhileFrozen(IiPreset(12), error);
    // Whatever became of that send (it may have arrived in part) ends before this marker.
    ASSERT_TRUE(SkipToMarker(*real.link, sim, afterHandshake));

    const Bytes third = IiPreset(13);
    Bytes image = third;
    const SendResult result = SendSyxImage(*real.link, image, {CAB_BLOCK_1});
    EXPECT_TRUE(result) << result.reason;
    EXPECT_TRUE(ArrivedAfterHandshake(AsSent({third})));
}

// ---------------------------------------------------------------------------------------------
// Two AXE devices on the bus

// The link takes the first "AXE" output and the first "AXE" input, which belong to the unit
// that registered its ports first; the other unit hears nothing at all, not even the handshake.
TEST(TwoDevicesTest, OnlyTheFirstListedUnitIsTalkedTo) {
    SimulatorProcess one({.model = 0x03, .name = "AXE-FX II Sim One"});
    ASSERT_TRUE(one.Start()) << one.Error();
    SimulatorProcess two({.model = 0x06, .name = "AXE-FX II Sim Two"});
    ASSERT_TRUE(two.Start()) << two.Error();

    ProgramLink real;
    auto firstAxe = [](const std::vector<std::string>& names) {
        const auto found = std::find_if(names.begin(), names.end(), [](const std::string& n) {
            return n.find("AXE") != std::string::npos;
        });
        return found == names.end() ? std::string() : *found;
    };
    const std::string output = firstAxe(real.backend->OutputPortNames());
    const std::string input = firstAxe(real.backend->InputPortNames());
    ASSERT_NE(output.find("Sim One"), std::string::npos) << output;
    ASSERT_NE(input.find("Sim One"), std::string::npos) << input;

    ASSERT_TRUE(real.link->Connect());
    EXPECT_EQ(real.link->Model(), 0x03);  // the answer came from the unit sent to
    const Bytes preset = IiPreset(1);
    Bytes image = preset;
    ASSERT_TRUE(SendSyxImage(*real.link, image, {CAB_BLOCK_1}));

    std::vector<ExpectedSend> sends = {PlainSend(WHO_AM_I_BYTES),
                                       PlainSend(BuildHandshakeFollowup(0x03))};
    for (ExpectedSend& send : AsSent({preset}))
        sends.push_back(std::move(send));
    ArrivalCursor from;
    EXPECT_TRUE(ArrivedBeforeMarker(*real.link, one, from, sends));
    // Once the marker has reached the unit sent to, everything the link sent before it has
    // crossed the bus: the other unit has received whatever it was going to.
    EXPECT_EQ(two.RecordedSize(), 0u);
}

}  // namespace
