// The playlist document: opening collections, navigation, button states, marks and shuffle.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "FakeMidiBackend.h"
#include "FifoCall.h"
#include "RarFixture.h"
#include "RecordingView.h"
#include "ScriptedCopyUi.h"
#include "ScriptedPrompts.h"
#include "SyxImages.h"
#include "ZipFixture.h"
#include "document/StatusLine.h"
#include "document/ToneferryDoc.h"
#include "export/MarkedFilesExport.h"
#include "folder/FolderScan.h"
#include "link/DeviceLink.h"
#include "rar/RarReader.h"
#include "sender/SyxSender.h"
#include "state/SqliteAuditionStore.h"

namespace fs = std::filesystem;

namespace {

// RAR members come from a scripted reader so the document's own rules can be checked here;
// real archives are read in the reader's tests and end to end.
struct ScriptedRar {
    struct Member {
        std::string name;
        std::vector<uint8_t> bytes;
        bool extractable = true;
    };
    std::vector<Member> members;
    bool opens = true;
};

class ScriptedRarReader : public IRarReader {
  public:
    explicit ScriptedRarReader(const ScriptedRar& script) : m_script(script) {}
    bool Open(const std::string&) override { return m_script.opens; }
    bool ReadHeader(std::string& name) override {
        if (m_next >= m_script.members.size())
            return false;
        name = m_script.members[m_next++].name;
        return true;
    }
    bool Extract(std::vector<uint8_t>& bytes) override {
        const auto& member = m_script.members[m_next - 1];
        if (!member.extractable)
            return false;
        bytes = member.bytes;
        return true;
    }
    void Skip() override {}
    void Close() override {}

  private:
    const ScriptedRar& m_script;
    size_t m_next = 0;
};

class DocumentTest : public ::testing::Test {
  protected:
    DocumentTest() : link(std::make_unique<FakeMidiBackend>(midi), prompts), doc(link, prompts) {
        EXPECT_TRUE(ConnectFakeDevice(link, midi, 0x03));
        doc.SetView(&view);
        doc.SetRarReaderFactory([this] { return std::make_unique<ScriptedRarReader>(rar); });
    }

    // Tags of the presets that reached the device, in order.
    std::vector<int> SentTags() const { return PresetTags(midi.sent); }

    // The names of the items in the document's order.
    std::vector<std::string> Order() const {
        std::vector<std::string> names;
        for (size_t i = 0; i < doc.ItemCount(); ++i)
            names.push_back(doc.ItemName(i));
        return names;
    }
    std::string Current() const { return doc.ItemName(doc.CurrentPosition().value()); }

    // Writes presets tagged 1, 2, 3... into a flat folder; returns the order in which the
    // file system lists them back.
    std::vector<std::string> FlatFolder(int count) {
        for (int i = 1; i <= count; ++i)
            WriteFile(base / ("p" + std::to_string(i) + ".syx"),
                      MakePreset(0x03, static_cast<uint8_t>(i)));
        std::vector<std::string> items;
        ScanFolder(base.string(), items);
        return items;
    }

    // Opens a collection of `count` presets tagged 1..count of the given kind; returns the tags
    // in collection order.
    std::vector<int> OpenCollection(int mode, int count) {
        std::vector<int> tags;
        if (mode == MODE_FOLDER) {
            for (const auto& path : FlatFolder(count))
                tags.push_back(TagOfPath(path));
            EXPECT_TRUE(doc.OnOpenDocument(base.string()));
        } else if (mode == MODE_ZIP) {
            std::vector<fixture::ZipMember> members;
            for (int i = 1; i <= count; ++i) {
                members.push_back({"set/p" + std::to_string(i) + ".syx",
                                   MakePreset(0x03, static_cast<uint8_t>(i))});
                tags.push_back(i);
            }
            fs::create_directories(base);
            fixture::WriteZip((base / "set.zip").string(), members);
            EXPECT_TRUE(doc.OnOpenDocument((base / "set.zip").string()));
        } else {
            rar.members.clear();
            for (int i = 1; i <= count; ++i) {
                rar.members.push_back(
                    {"p" + std::to_string(i) + ".syx", MakePreset(0x03, static_cast<uint8_t>(i))});
                tags.push_back(i);
            }
            WriteFile(base / "set.rar", {0});
            EXPECT_TRUE(doc.OnOpenDocument((base / "set.rar").string()));
        }
        EXPECT_EQ(doc.Mode(), mode);
        return tags;
    }

    static int TagOfPath(const std::string& path) {
        return std::stoi(fs::path(path).stem().string().substr(1));
    }

    FakeMidiBackend::State midi;
    ScriptedPrompts prompts;
    ScriptedRar rar;
    CDeviceLink link;
    CToneferryDoc doc;
    RecordingView view;
    TempFolder folder;
    fs::path base = folder.path();  // where FlatFolder and OpenCollection write
};

std::vector<uint8_t> ReadBack(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::string kModeName[] = {"None", "Folder", "Zip", "Rar"};

std::string ModeName(const ::testing::TestParamInfo<int>& info) {
    return kModeName[info.param];
}

}  // namespace

TEST_F(DocumentTest, FolderOpenSendsTheFirstItemAndSetsTheCollectionControls) {
    const auto order = FlatFolder(3);
    ASSERT_TRUE(doc.OnOpenDocument(folder.path().string()));

    EXPECT_EQ(doc.Mode(), MODE_FOLDER);
    EXPECT_EQ(Order(), order);
    EXPECT_EQ(SentTags(), std::vector<int>{TagOfPath(order[0])});
    EXPECT_TRUE(view.On(Control::Next));
    EXPECT_FALSE(view.On(Control::Prev));
    EXPECT_TRUE(view.On(Control::Mark));
    for (Control control : {Control::AutoSend, Control::Seconds, Control::HideNames,
                            Control::Randomize, Control::Loop})
        EXPECT_TRUE(view.On(control)) << static_cast<int>(control);
    EXPECT_FALSE(view.On(Control::UseMarked));
    ASSERT_EQ(view.reports.size(), 1u);
    EXPECT_EQ(view.reports[0], std::make_pair(false, order[0]));
    EXPECT_EQ(view.progress, (std::vector<int>{0, 100}));
    EXPECT_EQ(view.closeTimerStarts, 0);  // not started from the command line
}

// Each row: loop checked?, the steps to take ('n' next, 'p' previous), then the expected
// position (0-based) and Next/Prev states after the last step.
struct NavigationCase {
    bool loop;
    std::string steps;
    int position;
    bool next;
    bool prev;
};

class Navigation : public DocumentTest,
                   public ::testing::WithParamInterface<std::tuple<int, NavigationCase>> {};

TEST_P(Navigation, ButtonsFollowThePosition) {
    const auto& [mode, c] = GetParam();
    doc.SetLoopChecked(c.loop);
    const std::vector<int> tags = OpenCollection(mode, 3);
    for (char step : c.steps) {
        if (step == 'n')
            doc.SendNextItem();
        if (step == 'p')
            doc.SendPreviousItem();
    }
    EXPECT_EQ(doc.CurrentPosition(), static_cast<size_t>(c.position));
    EXPECT_EQ(SentTags().back(), tags[static_cast<size_t>(c.position)]);
    EXPECT_EQ(view.On(Control::Next), c.next);
    EXPECT_EQ(view.On(Control::Prev), c.prev);
    EXPECT_EQ(view.reports.size(),
              1 + std::count(c.steps.begin(), c.steps.end(), 'n') +
                  (c.steps == "p" ? 0 : std::count(c.steps.begin(), c.steps.end(), 'p')));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Navigation,
    ::testing::Combine(::testing::Values(MODE_FOLDER, MODE_ZIP, MODE_RAR),
                       ::testing::Values(NavigationCase{false, "", 0, true, false},
                                         NavigationCase{false, "n", 1, true, true},
                                         NavigationCase{false, "nn", 2, false, true},
                                         NavigationCase{true, "nn", 2, true, true},
                                         // Next wraps whatever Loop says; the button stops it.
                                         NavigationCase{false, "nnn", 0, true, false},
                                         NavigationCase{true, "nnn", 0, true, false},
                                         NavigationCase{false, "nnp", 1, true, true},
                                         NavigationCase{false, "np", 0, true, false},
                                         // Previous on the first item does nothing.
                                         NavigationCase{false, "p", 0, true, false})));

class MarksByMode : public DocumentTest, public ::testing::WithParamInterface<int> {};

// An item is marked once however often it is marked, and the marks, once used as the
// collection, stay marked: they are still what is offered when the collection goes.
TEST_P(MarksByMode, AnItemIsMarkedOnceAndStaysMarkedWhenUsed) {
    doc.SetLoopChecked(false);
    const std::vector<int> tags = OpenCollection(GetParam(), 3);
    doc.SendNextItem();
    EXPECT_TRUE(doc.MarkCurrentItem());
    EXPECT_TRUE(doc.MarkCurrentItem());
    doc.SendPreviousItem();
    EXPECT_FALSE(doc.IsCurrentItemMarked());
    doc.SendNextItem();
    EXPECT_TRUE(doc.IsCurrentItemMarked());
    EXPECT_TRUE(doc.MarkCurrentItem());
    EXPECT_EQ(doc.MarkCount(), 1u);
    EXPECT_EQ(doc.ModeLine().substr(doc.ModeLine().find(" - File")),
              " - File 2/3 - 1 file(s) marked\n");
    doc.SendNextItem();
    EXPECT_TRUE(doc.MarkCurrentItem());
    const std::string second = doc.ItemName(1);
    const std::string third = doc.ItemName(2);

    doc.EnableControl(Control::UseMarked, true);
    doc.UseMarkedItems();
    EXPECT_EQ(doc.MarkCount(), 2u);
    EXPECT_EQ(doc.ItemCount(), 2u);
    EXPECT_EQ(doc.ItemName(0), second);
    EXPECT_EQ(doc.ItemName(1), third);
    EXPECT_EQ(SentTags().back(), tags[1]);
    EXPECT_TRUE(doc.IsCurrentItemMarked());
    EXPECT_TRUE(view.On(Control::Next));
    doc.SendNextItem();
    EXPECT_EQ(SentTags().back(), tags[2]);
    EXPECT_EQ(doc.ModeLine().substr(doc.ModeLine().find(" - File")),
              " - File 2/2 - 2 file(s) marked\n");
    EXPECT_FALSE(view.On(Control::Next));  // at the last of two, Loop unchecked
    EXPECT_FALSE(view.On(Control::UseMarked));
    EXPECT_EQ(MarksListText(doc), second + "\n" + third);

    doc.ClearMarks();
    EXPECT_EQ(doc.ItemCount(), 2u);  // clearing marks leaves the items alone
}

INSTANTIATE_TEST_SUITE_P(Modes, MarksByMode, ::testing::Values(MODE_FOLDER, MODE_ZIP, MODE_RAR),
                         ModeName);

// The Mark button (and Space): mark, then move on or say "Marked".
struct MarkCommandCase {
    const char* what;
    bool markEnabled;
    bool autoSend;
    int stepsFirst;  // Next presses before marking (2: at the last item, Loop unchecked)
    bool marked;
    bool advanced;
};

class MarkCommand : public DocumentTest, public ::testing::WithParamInterface<MarkCommandCase> {};

TEST_P(MarkCommand, MarksThenAdvancesOrSaysMarked) {
    const MarkCommandCase& c = GetParam();
    doc.SetLoopChecked(false);
    OpenCollection(MODE_ZIP, 3);
    for (int i = 0; i < c.stepsFirst; ++i)
        doc.SendNextItem();
    doc.EnableControl(Control::Mark, c.markEnabled);
    doc.SetAutoSendChecked(c.autoSend);
    const size_t sendsBefore = SentTags().size();
    const std::string statusBefore = view.status;
    ASSERT_TRUE(statusBefore.starts_with("ZIP archive Mode - File ")) << statusBefore;

    doc.MarkCommand();

    EXPECT_EQ(doc.MarkCount(), c.marked ? 1u : 0u);
    EXPECT_EQ(SentTags().size(), sendsBefore + (c.advanced ? 1 : 0));
    // The mode line counts the mark at once, and "Marked" ends the status while the current
    // item is the one marked.
    std::string expected = statusBefore;
    if (c.marked)
        expected.replace(expected.find("0 file(s)"), 1, "1");
    if (c.marked && !c.advanced)
        expected += "\nMarked";
    if (c.advanced)
        EXPECT_TRUE(view.status.starts_with("ZIP archive Mode - File 2/3 - 1 file(s) marked\n"))
            << view.status;
    else
        EXPECT_EQ(view.status, expected);
    EXPECT_EQ(view.On(Control::UseMarked), c.marked);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MarkCommand,
    ::testing::Values(MarkCommandCase{"NextEnabledMovesOn", true, false, 0, true, true},
                      MarkCommandCase{"AutoSendOnStays", true, true, 0, true, false},
                      MarkCommandCase{"AtTheLastItemStays", true, false, 2, true, false},
                      MarkCommandCase{"MarkDisabledDoesNothing", false, false, 0, false, false}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(DocumentTest, MarkCommandAgainOnAMarkedItemSaysMarkedOnce) {
    OpenCollection(MODE_ZIP, 3);
    doc.EnableControl(Control::Mark, true);
    doc.SetAutoSendChecked(true);
    doc.MarkCommand();
    doc.MarkCommand();
    EXPECT_EQ(doc.MarkCount(), 1u);
    EXPECT_EQ(view.status,
              "ZIP archive Mode - File 1/3 - 1 file(s) marked\nFile p1.syx sent successfully.\n"
              "Marked");
}

TEST_F(DocumentTest, MarkCommandWithNoCurrentItemEndsAtOnce) {
    FlatFolder(2);
    ASSERT_TRUE(doc.OnOpenDocument(folder.path().string()));
    rar.opens = false;  // leaves Mark enabled and nothing current
    WriteFile(folder / "x.rar", {0});
    EXPECT_FALSE(doc.OnOpenDocument((folder / "x.rar").string()));
    ASSERT_TRUE(view.On(Control::Mark));
    view.status = "status";
    doc.MarkCommand();
    EXPECT_EQ(doc.MarkCount(), 0u);
    EXPECT_EQ(view.status, "status");
    EXPECT_FALSE(view.On(Control::UseMarked));
}

TEST_F(DocumentTest, OneItemCollectionKeepsNextDisabledEvenWithLoop) {
    FlatFolder(1);
    doc.SetLoopChecked(true);
    ASSERT_TRUE(doc.OnOpenDocument(folder.path().string()));
    EXPECT_FALSE(view.On(Control::Next));
    EXPECT_FALSE(view.On(Control::Prev));
    doc.SendNextItem();  // wraps onto itself, and now Loop counts
    EXPECT_EQ(SentTags().size(), 2u);
    EXPECT_TRUE(view.On(Control::Next));
}

// The collection open stays, and its mode line stays above the reason.
TEST_F(DocumentTest, CollectionWithoutSyxFilesChangesNothingButTheStatus) {
    FlatFolder(2);
    ASSERT_TRUE(doc.OnOpenDocument(folder.path().string()));
    doc.SendNextItem();
    const auto controls = view.enabled;
    const size_t sent = midi.sent.size();

    const fs::path empty = folder / "empty";
    fs::create_directories(empty / "sub");
    WriteFile(empty / "sub" / "notes.txt", {1, 2, 3});
    fixture::WriteZip((folder / "none.zip").string(), {{"notes.txt", {1, 2, 3}}});
    const std::vector<std::pair<std::string, std::string>> cases = {
        {empty.string(), "No .syx file in " + empty.string()},
        {(folder / "none.zip").string(), "No .syx files in this archive."},
    };
    for (const auto& [path, status] : cases) {
        EXPECT_FALSE(doc.OnOpenDocument(path)) << path;
        EXPECT_EQ(view.status, "Folder Mode - File 2/2 - 0 file(s) marked\n" + status);
        EXPECT_EQ(doc.Mode(), MODE_FOLDER);
        EXPECT_EQ(doc.ItemCount(), 2u);
        EXPECT_EQ(doc.CurrentPosition(), 1u);
        EXPECT_EQ(view.enabled, controls);
        EXPECT_EQ(midi.sent.size(), sent);
    }
}

TEST_F(DocumentTest, RarWithoutSyxMembersSaysSoAndSendsNothing) {
    rar.members = {{"notes.txt", {1, 2, 3}}};
    WriteFile(folder / "none.rar", {0});
    EXPECT_FALSE(doc.OnOpenDocument((folder / "none.rar").string()));
    EXPECT_EQ(view.status, "No .syx files in this archive.");
    EXPECT_TRUE(midi.sent.empty());
    EXPECT_FALSE(view.On(Control::Mark));
}

TEST_F(DocumentTest, FailedSendKeepsThePositionAndDisablesMark) {
    WriteFile(folder / "a.syx", MakePreset(0x03, 1));
    // A second file that the device refuses: a preset for the XL.
    WriteFile(folder / "b.syx", MakePreset(0x06, 2));
    ASSERT_TRUE(doc.OnOpenDocument(folder.path().string()));
    const std::string bad = (folder / "b.syx").string();
    if (Current() != bad)
        doc.SendNextItem();
    ASSERT_EQ(Current(), bad);

    EXPECT_FALSE(view.On(Control::Mark));
    EXPECT_EQ(view.reports.back(), std::make_pair(true, bad));
    EXPECT_EQ(view.reportedStatus, "Folder Mode - File " +
                                       std::to_string(*doc.CurrentPosition() + 1) +
                                       "/2 - 0 file(s) marked\nError sending file " + bad +
                                       "\nThis file is for AxeFX II XL model\n");
}

TEST_F(DocumentTest, ShuffleFollowsTheFixedGenerator) {
    uint32_t state = 1;
    std::vector<int> draws;
    for (int i = 0; i < 5; ++i)
        draws.push_back(ShuffleRandom(state));
    EXPECT_EQ(draws, (std::vector<int>{41, 18467, 6334, 26500, 19169}));

    const auto order = FlatFolder(7);
    ASSERT_TRUE(doc.OnOpenDocument(folder.path().string()));
    // The order written out the slow way: take item (r * k) / 32768 of the k left.
    std::vector<std::string> left = order, expected;
    uint32_t reference = 1;
    while (!left.empty()) {
        const long long k = static_cast<long long>(left.size());
        const auto i = static_cast<size_t>(ShuffleRandom(reference) * k / 32768);
        expected.push_back(left[i]);
        left.erase(left.begin() + static_cast<long>(i));
    }
    doc.ShuffleItems();
    EXPECT_EQ(Order(), expected);
    EXPECT_EQ(SentTags().back(), TagOfPath(expected[0]));
    EXPECT_EQ(doc.CurrentPosition(), 0u);

    // The generator goes on from where it stopped: a second shuffle gives another order of the
    // same items.
    doc.ShuffleItems();
    std::vector<std::string> second = Order();
    EXPECT_NE(second, expected);
    std::sort(second.begin(), second.end());
    std::vector<std::string> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(second, sorted);
}

// Every item is as likely to land in every place. (The draw used to take position
// (r * (k - 1)) / 32767, which reaches the last item left only when r is 32767: the last item
// stayed last and a pair never swapped.)
TEST(ShuffleOrderTest, EveryItemLandsEverywhereAboutEquallyOften) {
    uint32_t state = 1;
    for (size_t count : {size_t{2}, size_t{3}, size_t{7}}) {
        SCOPED_TRACE(count);
        constexpr int kShuffles = 14000;
        std::vector<std::vector<int>> landed(count, std::vector<int>(count, 0));
        for (int i = 0; i < kShuffles; ++i) {
            const std::vector<size_t> order = ShuffleOrder(count, state);
            ASSERT_EQ(order.size(), count);
            for (size_t place = 0; place < count; ++place)
                ++landed[order[place]][place];
        }
        const double expected = static_cast<double>(kShuffles) / static_cast<double>(count);
        for (size_t item = 0; item < count; ++item) {
            for (size_t place = 0; place < count; ++place)
                EXPECT_NEAR(landed[item][place], expected, expected * 0.1)
                    << "item " << item << " in place " << place;
        }
    }
}

TEST_F(DocumentTest, ADeviceFoundAgainIsSaidInTheStatusLine) {
    const std::vector<std::string> items = FlatFolder(2);
    // The device goes away on the first message of the send; the handshake made two calls.
    midi.failSendAt = 2;
    midi.failure = SendFailure::DeviceLost;
    ASSERT_TRUE(doc.OnOpenDocument(base.string()));  // the folder opens; its first send fails
    EXPECT_TRUE(link.Lost());
    EXPECT_TRUE(SentTags().empty());

    // Plugged in again: the next send repeats the handshake, sends, and says so.
    midi.failure = SendFailure::Other;
    midi.answerToWhoAmI = {WhoAmIAnswer(0x03)};
    doc.SendNextItem();
    ASSERT_EQ(SentTags().size(), 1u);
    EXPECT_EQ(view.reportedStatus,
              "Folder Mode - File 2/2 - 0 file(s) marked\nThe AxeFX was found again.\nFile " +
                  DisplayName(Current()) + " sent successfully.");
}

TEST_F(DocumentTest, SingleFileDisablesNavigationAndClosesOnlyAfterSuccessFromTheCommandLine) {
    const fs::path good = folder / "one.syx";
    const fs::path bad = folder / "notes.txt";
    WriteFile(good, MakePreset(0x03, 9));
    WriteFile(bad, {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'});

    CToneferryDoc started(link, prompts);
    started.SetView(&view);
    for (Control control : {Control::Next, Control::Mark, Control::Loop})
        started.EnableControl(control, true);
    ASSERT_TRUE(started.OnOpenDocument(good.string(), OpenOrigin::CommandLine));
    EXPECT_EQ(started.Mode(), MODE_NONE);
    for (Control control : {Control::Next, Control::Prev, Control::AutoSend, Control::Seconds,
                            Control::HideNames, Control::Randomize, Control::Mark, Control::Loop})
        EXPECT_FALSE(view.On(control)) << static_cast<int>(control);
    EXPECT_FALSE(view.loopChecked);
    EXPECT_EQ(view.closeTimerStarts, 1);
    EXPECT_EQ(view.reportedStatus, "File one.syx sent successfully.");

    started.ResendCurrentItem();  // sends the last file again, and the close second restarts
    EXPECT_EQ(view.closeTimerStarts, 2);
    EXPECT_EQ(SentTags(), (std::vector<int>{9, 9}));

    // Any other file goes to the sender, which refuses it; the open still succeeds, and there
    // is no last good file to send again.
    EXPECT_TRUE(started.OnOpenDocument(bad.string(), OpenOrigin::CommandLine));
    EXPECT_EQ(view.closeTimerStarts, 2);
    EXPECT_EQ(view.reportedStatus, "Error sending file " + bad.string() +
                                       "\nI can only send IRs or presets\nThis file is an "
                                       "unknown format");
    const size_t reportsBefore = view.reports.size();
    started.ResendCurrentItem();
    EXPECT_EQ(view.reports.size(), reportsBefore);

    EXPECT_FALSE(started.OnOpenDocument((folder / "missing.syx").string()));
}

TEST_F(DocumentTest, CollectionsFromTheCommandLineStayOpen) {
    FlatFolder(2);
    CToneferryDoc started(link, prompts);
    started.SetView(&view);
    started.SetRarReaderFactory([this] { return std::make_unique<ScriptedRarReader>(rar); });
    ASSERT_TRUE(started.OnOpenDocument(folder.path().string(), OpenOrigin::CommandLine));
    started.SendNextItem();
    fixture::WriteZip((folder / "set.zip").string(), {{"a.syx", MakePreset(0x03, 1)}});
    rar.members = {{"b.syx", MakePreset(0x03, 2)}};
    WriteFile(folder / "set.rar", {0});
    ASSERT_TRUE(started.OnOpenDocument((folder / "set.zip").string(), OpenOrigin::CommandLine));
    ASSERT_TRUE(started.OnOpenDocument((folder / "set.rar").string(), OpenOrigin::CommandLine));
    EXPECT_EQ(SentTags().size(), 4u);
    EXPECT_EQ(view.closeTimerStarts, 0);
}

TEST_F(DocumentTest, StatusLineForEachMode) {
    struct Case {
        int mode;
        bool hide;
        bool slot;
        std::string expected;
    };
    const std::string name = "dir/sub/x.syx";
    const std::vector<Case> cases = {
        {MODE_FOLDER, false, false,
         "Folder Mode - File 2/3 - 1 file(s) marked\nFile x.syx sent successfully."},
        {MODE_RAR, false, false,
         "RAR archive Mode - File 2/3 - 1 file(s) marked\nFile x.syx sent successfully."},
        {MODE_ZIP, true, false,
         "ZIP archive Mode - File 2/3 - 1 file(s) marked\nFile <hidden name> sent successfully."},
        {MODE_FOLDER, false, true,
         "Folder Mode - File 2/3 - 1 file(s) marked\nFile x.syx sent successfuly to slot 5."},
        // A blind audition hides the name in every line.
        {MODE_NONE, true, true, "File <hidden name> sent successfuly to slot 5."},
        {MODE_NONE, true, false, "File <hidden name> sent successfully."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kModeName[c.mode]);
        base = folder / std::to_string(&c - cases.data());
        if (c.mode == MODE_NONE) {
            WriteFile(base / "x.syx", MakePreset(0x03, 1));
            ASSERT_TRUE(doc.OnOpenDocument((base / "x.syx").string()));
        } else {
            OpenCollection(c.mode, 3);
            doc.SendNextItem();
            doc.SendNextItem();
            doc.MarkCurrentItem();
            doc.SendPreviousItem();  // the second item is current, the third marked
        }
        auto status = [&](int slot) {
            return ComposeStatus(
                doc.ModeLine(c.hide),
                FormatSendMessage({SendResult{}, name, slot, false, false, {}}, c.hide),
                doc.IsCurrentItemMarked());
        };
        EXPECT_EQ(status(c.slot ? 4 : IR_SCRATCHPAD), c.expected);
        if (c.mode != MODE_NONE) {
            // Once the current item is marked, the status says so on a line of its own.
            doc.MarkCurrentItem();
            const std::string marked = status(IR_SCRATCHPAD);
            EXPECT_TRUE(marked.ends_with(" sent successfully.\nMarked")) << marked;
            EXPECT_TRUE(marked.find(" - 2 file(s) marked\n") != std::string::npos) << marked;
        }
    }
    EXPECT_EQ(DisplayName("dir/sub/x.syx"), "x.syx");
    EXPECT_EQ(DisplayName("x.syx"), "x.syx");
}

namespace {

// Stands in for the window's bank audition: answers which presets of the bank it sent.
class AnsweringAudition : public IBankAuditionWindow {
  public:
    explicit AnsweringAudition(std::vector<t_bankrow> sent) : m_sent(std::move(sent)) {}
    std::vector<t_bankrow> RunBankAudition(SyxImage&, int, IAuditionView& view, bool hideNames,
                                           const std::string& fileName) override {
        shownNames.push_back(fileName);
        ++runs;
        namesHidden = hideNames;
        view.SetStatusText("Sending preset X");  // the audition's own lines reach the status
        return m_sent;
    }
    void WaitForKeysUp(const CKeyRepeatRule& keys) override {
        ++waits;
        if (keys.AnyKeyDown())
            keysUp();  // the key comes up while the window waits
    }
    int runs = 0;
    int waits = 0;
    bool namesHidden = false;
    std::vector<std::string> shownNames;  // the bank's file name given for each audition
    std::function<void()> keysUp;

  private:
    std::vector<t_bankrow> m_sent;
};

}  // namespace

// A bank goes to the audition. Closed with presets sent, the status line says which went to the
// edit buffer (never that the bank was sent); closed with none sent, it says so, the program
// given the file on its command line stays open, and the bank can still be marked. A blind
// audition names no file and no preset.
TEST_F(DocumentTest, ABankSaysWhichPresetsItsAuditionSent) {
    std::vector<uint8_t> bank;
    for (uint8_t tag = 0; bank.size() < PRESET_LIMIT_II; ++tag) {
        const auto preset = MakePreset(0x03, tag & 0x7F);
        bank.insert(bank.end(), preset.begin(), preset.end());
    }
    WriteFile(folder / "set" / "bank.syx", bank);
    const std::string single = (folder / "set" / "bank.syx").string();
    const std::string set = (folder / "set").string();
    const t_bankrow clean{"A001", "Clean"}, lead{"A002", "Lead"};
    const std::string folderLine = "Folder Mode - File 1/1 - 0 file(s) marked\n";

    struct Case {
        std::string path;
        std::vector<t_bankrow> sent;
        bool hide;
        std::string status;
    };
    const std::vector<Case> cases = {
        {single, {}, false, "Bank file bank.syx closed without sending a preset."},
        {single, {clean}, false, "Bank file bank.syx: preset A001 Clean sent to the edit buffer."},
        {set, {}, false, folderLine + "Bank file bank.syx closed without sending a preset."},
        {set,
         {clean, lead, clean},
         false,
         folderLine +
             "Bank file bank.syx: presets A001 and A002 sent to the edit buffer; A001 Clean is in "
             "it now."},
        {set,
         {clean, lead},
         true,
         folderLine + "Bank file <hidden name>: presets A001 and A002 sent to the edit buffer; "
                      "A002 is in it now."},
        {single, {}, true, "Bank file <hidden name> closed without sending a preset."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        RecordingView shown;
        AnsweringAudition audition(c.sent);
        CToneferryDoc started(link, prompts);
        started.SetView(&shown);
        started.SetHideNamesChecked(c.hide);
        started.SetBankAuditionWindow(&audition);
        ASSERT_TRUE(started.OnOpenDocument(c.path, OpenOrigin::CommandLine));
        EXPECT_EQ(audition.runs, 1);
        EXPECT_EQ(audition.namesHidden, c.hide);
        // The audition names its file, unless names are hidden.
        EXPECT_EQ(audition.shownNames, std::vector<std::string>{c.hide ? "" : "bank.syx"});
        EXPECT_EQ(shown.status, c.status);
        if (!c.sent.empty()) {
            ASSERT_EQ(shown.reports.size(), 1u);
            EXPECT_FALSE(shown.reports[0].first);
            // A single file closes the program a second later; a folder stays open.
            EXPECT_EQ(shown.closeTimerStarts, c.path == single ? 1 : 0);
        } else {
            EXPECT_TRUE(shown.reports.empty());
            EXPECT_EQ(shown.closeTimerStarts, 0);
        }
        EXPECT_EQ(shown.On(Control::Mark), c.path == set);
        EXPECT_EQ(started.MarkCurrentItem(), c.path == set);
    }
}

// A bank met while a key is down (Right held through a folder) opens once no key is down: the
// document waits for the keys to come up before it runs the audition, and only then.
TEST_F(DocumentTest, ABankMetWhileAKeyIsDownOpensOnceTheKeyIsUp) {
    std::vector<uint8_t> bank;
    for (uint8_t tag = 0; bank.size() < PRESET_LIMIT_II; ++tag) {
        const auto preset = MakePreset(0x03, tag & 0x7F);
        bank.insert(bank.end(), preset.begin(), preset.end());
    }
    WriteFile(base / "a.syx", MakePreset(0x03, 1));
    WriteFile(base / "b.syx", bank);
    AnsweringAudition audition({});
    doc.SetBankAuditionWindow(&audition);
    bool upBeforeAudition = false;
    audition.keysUp = [&] {
        // The document asks the window to wait, with the gate held: nothing else runs meanwhile.
        EXPECT_TRUE(doc.Busy());
        EXPECT_EQ(audition.runs, 0) << "the audition opened while the key was down";
        doc.StepKeys().KeyUp(0x01000014);  // Qt::Key_Right
        upBeforeAudition = true;
    };
    ASSERT_TRUE(doc.OnOpenDocument(base.string()));  // a.syx first: folders go in name order
    ASSERT_EQ(audition.runs, 0);
    doc.StepKeys().KeyDown(0x01000014);
    doc.NextCommand();
    EXPECT_TRUE(upBeforeAudition);
    EXPECT_EQ(audition.runs, 1);
    EXPECT_EQ(audition.waits, 1);

    // With no key down, nothing waits.
    doc.PrevCommand();
    doc.NextCommand();
    EXPECT_EQ(audition.runs, 2);
    EXPECT_EQ(audition.waits, 1);
}

namespace {

class RefusingOffer : public IMarkedFilesOffer {
  public:
    bool OfferMarkedFiles() override {
        ++offers;
        return false;
    }
    int offers = 0;
};

}  // namespace

TEST_F(DocumentTest, DismissedMarkedFilesOfferKeepsTheCollection) {
    const auto order = FlatFolder(2);
    ASSERT_TRUE(doc.OnOpenDocument(folder.path().string()));
    ASSERT_TRUE(doc.MarkCurrentItem());
    RefusingOffer offer;
    doc.SetMarkedFilesOffer(&offer);
    const fs::path other = folder / "elsewhere";
    WriteFile(other / "x.syx", MakePreset(0x03, 42));
    const size_t sentBefore = midi.sent.size();
    const std::string status = view.status;
    view.statuses.clear();

    // The marks are offered before anything of the new path is read: dismissed, nothing was
    // read and the status line never changed.
    EXPECT_FALSE(doc.OnOpenDocument(other.string()));
    EXPECT_FALSE(doc.OnOpenDocument((folder / "x.zip").string()));  // not even there
    EXPECT_FALSE(doc.OnCloseDocument());
    EXPECT_EQ(offer.offers, 2);
    EXPECT_EQ(doc.MarkCount(), 1u);
    EXPECT_EQ(Order(), order);
    EXPECT_EQ(midi.sent.size(), sentBefore);
    for (const std::string& shown : view.statuses)
        EXPECT_EQ(shown, status);
    EXPECT_EQ(view.status, status);
}

// An export that wrote some of the marks, then Esc: the marks left are those not written, and the
// status line counts them at once.
TEST_F(DocumentTest, StatusCountsTheMarksAnExportLeft) {
    FlatFolder(3);
    ASSERT_TRUE(doc.OnOpenDocument(folder.path().string()));
    doc.SetAutoSendChecked(true);  // Mark stays on the item
    doc.MarkCommand();
    doc.SendNextItem();
    doc.MarkCommand();
    doc.SendNextItem();
    doc.MarkCommand();
    ASSERT_NE(view.status.find(" - 3 file(s) marked\n"), std::string::npos) << view.status;
    class PartlyWritten : public IMarkedFilesOffer {
      public:
        explicit PartlyWritten(CToneferryDoc& doc) : m_doc(doc) {}
        bool OfferMarkedFiles() override {
            m_doc.KeepOnlyMarksOf({*m_doc.MarkedItem(1)});  // two were written
            return false;                                   // Esc
        }

      private:
        CToneferryDoc& m_doc;
    } offer(doc);
    doc.SetMarkedFilesOffer(&offer);
    EXPECT_EQ(doc.RequestClose(), CloseAnswer::Stay);
    EXPECT_EQ(doc.MarkCount(), 1u);
    EXPECT_TRUE(view.status.starts_with("Folder Mode - File 3/3 - 1 file(s) marked\n"))
        << view.status;
    EXPECT_FALSE(view.status.ends_with("Marked")) << "the mark left is the second item's";
    doc.SetMarkedFilesOffer(nullptr);
}

// While the marks' offer runs (its export may download for minutes) or a bank's audition is
// open, the window's timers tick and its input comes in: nothing of it starts a send, a request
// or a change of the audition.
TEST_F(DocumentTest, NothingStartsWhileADialogOfTheDocumentRuns) {
    FlatFolder(2);
    std::vector<uint8_t> bank;
    for (uint8_t tag = 1; bank.size() < PRESET_LIMIT_II; ++tag) {
        const auto preset = MakePreset(0x03, tag & 0x7F);
        bank.insert(bank.end(), preset.begin(), preset.end());
    }
    WriteFile(folder / "z" / "bank.syx", bank);
    TempFolder elsewhere;
    const fs::path other = elsewhere / "other";
    WriteFile(other / "x.syx", MakePreset(0x03, 42));
    int tries = 0;
    auto tryEverything = [&] {
        ++tries;
        EXPECT_TRUE(doc.Busy());
        EXPECT_FALSE(doc.SiteRequestWaiting());
        const size_t sent = midi.sent.size();
        const size_t marks = doc.MarkCount();
        const auto position = doc.CurrentPosition();
        doc.AutoAdvanceTick();
        doc.NextCommand();
        doc.PrevCommand();
        doc.MarkCommand();
        doc.ActivateItem(0);
        doc.ShuffleItems();
        doc.UseMarkedItems();
        doc.CabBlockChanged();
        doc.SetItemMarked(1, true);
        EXPECT_FALSE(doc.OnOpenDocument(other.string()));
        EXPECT_EQ(doc.RequestClose(), CloseAnswer::Later);
        EXPECT_EQ(midi.sent.size(), sent);
        EXPECT_EQ(doc.MarkCount(), marks);
        EXPECT_EQ(doc.CurrentPosition(), position);
    };
    class Offer : public IMarkedFilesOffer {
      public:
        explicit Offer(std::function<void()> during) : m_during(std::move(during)) {}
        bool OfferMarkedFiles() override {
            m_during();
            return false;
        }

      private:
        std::function<void()> m_during;
    } offer(tryEverything);
    class Audition : public IBankAuditionWindow {
      public:
        explicit Audition(std::function<void()> during) : m_during(std::move(during)) {}
        std::vector<t_bankrow> RunBankAudition(SyxImage&, int, IAuditionView&, bool,
                                               const std::string&) override {
            m_during();
            return {};
        }

      private:
        std::function<void()> m_during;
    } audition(tryEverything);
    doc.SetMarkedFilesOffer(&offer);
    doc.SetBankAuditionWindow(&audition);
    doc.SetAutoSendChecked(true);

    ASSERT_TRUE(doc.OnOpenDocument(folder.path().string()));
    ASSERT_TRUE(doc.MarkCurrentItem());
    doc.SendNextItem();
    doc.SendNextItem();  // the bank, last in name order
    ASSERT_EQ(Order().size(), 3u);
    ASSERT_EQ(Order().back(), (folder / "z" / "bank.syx").string());
    EXPECT_EQ(tries, 1);
    EXPECT_EQ(doc.RequestClose(), CloseAnswer::Stay);  // the offer, dismissed
    EXPECT_EQ(tries, 2);
    EXPECT_FALSE(doc.Busy());
    doc.SetMarkedFilesOffer(nullptr);
    doc.SetBankAuditionWindow(nullptr);
}

// A single file given on the command line closes the program a second after its send, and only
// while it is what is open: not once the user opened anything else, and never for a folder.
// ---------------------------------------------------------------------------------------------
// The audition kept between runs (in a database in memory; a second document is the next run)

class SavedAudition : public DocumentTest, public ::testing::WithParamInterface<int> {
  protected:
    SavedAudition() {
        doc.SetAuditionStore(&store, [this](const std::string& p) { problems.push_back(p); });
    }

    // The program started again: a document of its own, over the same store and device.
    std::unique_ptr<CToneferryDoc> NextRun(RecordingView& shown) {
        auto next = std::make_unique<CToneferryDoc>(link, prompts);
        next->SetView(&shown);
        next->SetRarReaderFactory([this] { return std::make_unique<ScriptedRarReader>(rar); });
        next->SetAuditionStore(&store);
        return next;
    }
    // The path the collection of the mode was opened from.
    std::string PathOf(int mode) const {
        return mode == MODE_FOLDER ? base.string()
                                   : (base / (mode == MODE_ZIP ? "set.zip" : "set.rar")).string();
    }

    CSqliteAuditionStore store{":memory:"};
    std::vector<std::string> problems;
};

// Stepped, marked and stepped back, then the program is gone: the next run of the same collection
// sends the item that was current first, with the marks back and the order as it was, and its
// status line says it resumed there.
TEST_P(SavedAudition, TheNextRunGoesOnWhereThisOneWas) {
    const int mode = GetParam();
    const std::vector<int> tags = OpenCollection(mode, 4);
    doc.ShuffleItems();
    const std::vector<std::string> order = Order();
    doc.SendNextItem();
    doc.SendNextItem();
    ASSERT_TRUE(doc.MarkCurrentItem());
    doc.SendPreviousItem();
    const std::string current = Current();
    const int currentTag = SentTags().back();

    RecordingView shown;
    const auto next = NextRun(shown);
    midi.sent.clear();
    ASSERT_TRUE(next->OnOpenDocument(PathOf(mode)));
    EXPECT_EQ(SentTags(), std::vector<int>{currentTag}) << "the current item goes first";
    EXPECT_EQ(next->ItemName(*next->CurrentPosition()), current);
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(next->ItemName(i), order[i]);
    EXPECT_EQ(next->MarkCount(), 1u);
    EXPECT_TRUE(next->IsItemMarked(2));
    EXPECT_TRUE(shown.On(Control::UseMarked));
    EXPECT_TRUE(shown.status.find(" Mode - Resumed at file 2/4 - 1 file(s) marked\n") !=
                std::string::npos)
        << shown.status;
    next->SendNextItem();
    EXPECT_TRUE(shown.status.find(" Mode - File 3/4 - 1 file(s) marked\n") != std::string::npos)
        << shown.status;
    EXPECT_TRUE(problems.empty());
}

// The marks taken as the order: the next run steps through them only.
TEST_P(SavedAudition, ANarrowedOrderStaysNarrowed) {
    const int mode = GetParam();
    OpenCollection(mode, 4);
    doc.SendNextItem();
    ASSERT_TRUE(doc.MarkCurrentItem());
    doc.SendNextItem();
    doc.SendNextItem();
    ASSERT_TRUE(doc.MarkCurrentItem());
    const std::vector<std::string> marked = {doc.MarkedItemName(0), doc.MarkedItemName(1)};
    doc.UseMarkedItems();

    RecordingView shown;
    const auto next = NextRun(shown);
    ASSERT_TRUE(next->OnOpenDocument(PathOf(mode)));
    ASSERT_EQ(next->ItemCount(), 2u);
    EXPECT_EQ(next->ItemName(0), marked[0]);
    EXPECT_EQ(next->ItemName(1), marked[1]);
    EXPECT_EQ(next->MarkCount(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Modes, SavedAudition, ::testing::Values(MODE_FOLDER, MODE_ZIP, MODE_RAR),
                         ModeName);

// Files gone and come since: what still matches resumes, new files join the end, and the status
// line says how many marks could not be restored.
TEST_F(SavedAudition, AChangedFolderResumesWhatStillMatches) {
    const std::vector<std::string> files = FlatFolder(4);
    ASSERT_TRUE(doc.OnOpenDocument(base.string()));
    for (int step = 0; step < 3; ++step) {
        ASSERT_TRUE(doc.MarkCurrentItem());
        doc.SendNextItem();
    }
    fs::remove(files[0]);
    fs::remove(files[2]);
    WriteFile(base / "zz.syx", MakePreset(0x03, 9));

    RecordingView shown;
    const auto next = NextRun(shown);
    ASSERT_TRUE(next->OnOpenDocument(base.string()));
    EXPECT_EQ(next->ItemName(*next->CurrentPosition()), files[3]);
    EXPECT_EQ(next->ItemCount(), 3u);
    EXPECT_EQ(next->ItemName(2), (base / "zz.syx").string());
    EXPECT_EQ(next->MarkCount(), 1u);
    EXPECT_TRUE(shown.status.ends_with(
        "\nThe collection changed since it was last auditioned: 2 marks could not be restored."))
        << shown.status;
}

// "Quit" in the marked-files dialog and an export that wrote every mark (both let the marks go),
// and "Start Over", end the kept audition; Esc keeps it.
TEST_F(SavedAudition, TheUsersOwnChoicesEndIt) {
    const std::vector<std::string> files = FlatFolder(3);
    const std::string key = "path:" + base.string();
    struct Offer : public IMarkedFilesOffer {
        explicit Offer(CToneferryDoc& doc) : m_doc(doc) {}
        bool OfferMarkedFiles() override {
            if (accept)
                m_doc.ClearMarks();
            return accept;
        }
        bool accept = false;
        CToneferryDoc& m_doc;
    } offer(doc);
    doc.SetMarkedFilesOffer(&offer);
    const auto openAndMark = [&] {
        ASSERT_TRUE(doc.OnOpenDocument(base.string()));
        doc.SendNextItem();
        ASSERT_TRUE(doc.MarkCurrentItem());
        ASSERT_TRUE(store.Load(key).has_value());
    };

    openAndMark();
    EXPECT_EQ(doc.RequestClose(), CloseAnswer::Stay);  // Esc: kept
    EXPECT_EQ(store.Load(key)->marks.size(), 1u);
    offer.accept = true;  // "Quit", or every mark written
    EXPECT_EQ(doc.RequestClose(), CloseAnswer::Close);
    EXPECT_FALSE(store.Load(key).has_value());

    openAndMark();
    midi.sent.clear();
    doc.StartOver();
    EXPECT_EQ(Current(), files[0]);
    EXPECT_EQ(SentTags().size(), 1u);
    EXPECT_EQ(doc.MarkCount(), 0u);
    EXPECT_FALSE(view.On(Control::UseMarked));
    const std::optional<t_savedaudition> fresh = store.Load(key);
    ASSERT_TRUE(fresh) << "what goes on from here is kept again";
    EXPECT_EQ(fresh->current, 0u);
    EXPECT_TRUE(fresh->marks.empty());
    doc.SetMarkedFilesOffer(nullptr);
}

TEST_F(DocumentTest, OnlyTheCommandLinesSingleFileClosesTheProgram) {
    FlatFolder(2);
    const fs::path single = folder / "single" / "one.syx";
    WriteFile(single, MakePreset(0x03, 9));

    // Started with a folder, then a file opened from the menu: sent, and the program stays.
    ASSERT_TRUE(doc.OnOpenDocument(folder.path().string(), OpenOrigin::CommandLine));
    ASSERT_TRUE(doc.OnOpenDocument(single.string()));
    EXPECT_EQ(view.closeTimerStarts, 0);
    EXPECT_FALSE(doc.CloseTimerExpired());

    // Started with the file: its send starts the close timer, and its expiry closes.
    CToneferryDoc started(link, prompts);
    RecordingView shown;
    started.SetView(&shown);
    ASSERT_TRUE(started.OnOpenDocument(single.string(), OpenOrigin::CommandLine));
    EXPECT_EQ(shown.closeTimerStarts, 1);
    EXPECT_TRUE(started.CloseTimerExpired());
    // Another path opened within that second: the timer's expiry no longer closes.
    ASSERT_TRUE(started.OnOpenDocument(folder.path().string()));
    EXPECT_FALSE(started.CloseTimerExpired());
    ASSERT_TRUE(started.OnOpenDocument(single.string()));
    EXPECT_FALSE(started.CloseTimerExpired());
    EXPECT_EQ(shown.closeTimerStarts, 1);
}

TEST_F(DocumentTest, RarOpenKeepsLowerCaseSyxMembersInMemory) {
    rar.members = {{"Presets/A.syx", MakePreset(0x03, 1)}, {"B.SYX", MakePreset(0x03, 2)},
                   {"c.syx", MakePreset(0x03, 3)},         {"notes.txt", {1}},
                   {"d.syx", MakePreset(0x03, 4), false},  {"e.syx", MakePreset(0x03, 5)}};
    WriteFile(folder / "set.RAR", {0});

    ASSERT_TRUE(doc.OnOpenDocument((folder / "set.RAR").string()));
    EXPECT_EQ(doc.Mode(), MODE_RAR);
    // d.syx cannot be extracted: the parse ends there, its name stays without contents.
    EXPECT_EQ(Order(), (std::vector<std::string>{"Presets/A.syx", "c.syx", "d.syx"}));
    EXPECT_EQ(SentTags(), std::vector<int>{1});
    EXPECT_EQ(view.reports.back(), std::make_pair(false, std::string("Presets/A.syx")));

    doc.SendNextItem();
    doc.SendNextItem();  // d.syx: nothing sent, nothing reported
    EXPECT_EQ(SentTags(), (std::vector<int>{1, 3}));
    EXPECT_EQ(view.reports.size(), 2u);

    ASSERT_TRUE(doc.MarkCurrentItem());
    doc.UseMarkedItems();
    EXPECT_EQ(Order(), std::vector<std::string>{"d.syx"});
}

// An archive may hold two members under one name (an updated file): each is an item of its own
// and sends its own bytes.
TEST_F(DocumentTest, RarMembersWithTheSameNameAreSeparateItems) {
    rar.members = {{"set/a.syx", MakePreset(0x03, 1)},
                   {"set/b.syx", MakePreset(0x03, 2)},
                   {"set/a.syx", MakePreset(0x03, 3)}};
    WriteFile(folder / "set.rar", {0});
    ASSERT_TRUE(doc.OnOpenDocument((folder / "set.rar").string()));
    EXPECT_EQ(Order(), (std::vector<std::string>{"set/a.syx", "set/b.syx", "set/a.syx"}));
    doc.SendNextItem();
    doc.SendNextItem();
    EXPECT_EQ(SentTags(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(doc.ModeLine(), "RAR archive Mode - File 3/3 - 0 file(s) marked\n");
    // Marked and used, the third item stays the third member.
    doc.MarkCurrentItem();
    doc.UseMarkedItems();
    EXPECT_EQ(SentTags().back(), 3);
}

// The same through libarchive, on RAR 4 and RAR 5 archives written for the test.
class RealRarDuplicates : public DocumentTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RealRarDuplicates, EachMemberSendsItsOwnBytes) {
    doc.SetRarReaderFactory(&MakeRarReader);
    const std::vector<fixture::RarMember> members = {{"set/a.syx", MakePreset(0x03, 1)},
                                                     {"set/a.syx", MakePreset(0x03, 2)},
                                                     {"set/b.syx", MakePreset(0x03, 3)},
                                                     {"set/a.syx", MakePreset(0x03, 4)}};
    WriteFile(folder / "dup.rar",
              GetParam() ? fixture::BuildRar5(members) : fixture::BuildRar4(members));
    ASSERT_TRUE(doc.OnOpenDocument((folder / "dup.rar").string()));
    EXPECT_EQ(Order(),
              (std::vector<std::string>{"set/a.syx", "set/a.syx", "set/b.syx", "set/a.syx"}));
    for (int i = 0; i < 3; ++i)
        doc.SendNextItem();
    EXPECT_EQ(SentTags(), (std::vector<int>{1, 2, 3, 4}));
}

INSTANTIATE_TEST_SUITE_P(Formats, RealRarDuplicates, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Rar5" : "Rar4"; });

// A solid RAR 4 archive (WinRAR's "solid archive": each member's data goes on from the members
// before it, which libarchive cannot read) as WinRAR flags one.
std::string WriteSolidArchive(const fs::path& folder) {
    WriteFile(folder / "solid.rar", fixture::BuildSolidRar4({{"a.syx", MakePreset(0x03, 1)},
                                                             {"notes.txt", {'x'}},
                                                             {"b.syx", MakePreset(0x03, 2)},
                                                             {"c.syx", MakePreset(0x03, 3)}}));
    return (folder / "solid.rar").string();
}

// Every member of a solid RAR 4 archive is read, through unar.
TEST_F(DocumentTest, SolidRar4ArchiveOpensWithEveryMember) {
    doc.SetRarReaderFactory(&MakeRarReader);
    ASSERT_TRUE(doc.OnOpenDocument(WriteSolidArchive(folder.path())));
    EXPECT_EQ(Order(), (std::vector<std::string>{"a.syx", "b.syx", "c.syx"}));
    doc.SendNextItem();
    doc.SendNextItem();
    EXPECT_EQ(SentTags(), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(prompts.boxes.empty());
}

// Without a decoder the list still holds every member and the first one sends; the status line
// says how many could not be read and why, and each of them says so when it is sent.
TEST_F(DocumentTest, SolidRar4WithoutUnarSaysHowManyMembersCouldNotBeRead) {
    doc.SetRarReaderFactory([] { return MakeRarReaderWith(nullptr); });
    ASSERT_TRUE(doc.OnOpenDocument(WriteSolidArchive(folder.path())));
    EXPECT_EQ(doc.ItemCount(), 3u);
    EXPECT_EQ(SentTags(), std::vector<int>{1});
    EXPECT_NE(view.status.find(" - File 1/3"), std::string::npos) << view.status;
    EXPECT_NE(view.status.find("\n2 of 3 files could not be read: this solid RAR archive needs "
                               "unar to read them, and unar is not installed."),
              std::string::npos)
        << view.status;
    doc.SendNextItem();
    EXPECT_EQ(prompts.boxes, std::vector<std::string>{TEXT_RAR_NEEDS_DECODER});
    EXPECT_EQ(SentTags(), std::vector<int>{1});
}

TEST_F(DocumentTest, RarIrSentTwiceStartsFromWhatTheFirstSendLeftAndIsWrittenAsArchived) {
    // An Axe-Fx II IR on an XL: the first send converts the header to the XL layout (one byte
    // longer) and the member keeps that; the second send finds it converted and sends it again.
    std::vector<uint8_t> ir = {0xF0, 0x00, 0x01, 0x74, 0x03, 0x7A, 0x10, 0x13, 0x00, 0x00, 0xF7};
    ir[9] = SysexChecksum(ir.data(), 9);
    std::vector<uint8_t> data = {0xF0, 0x00, 0x01, 0x74, 0x03, 0x7B, 0x01, 0x02, 0x00, 0xF7};
    data[8] = SysexChecksum(data.data(), 8);
    ir.insert(ir.end(), data.begin(), data.end());
    std::vector<uint8_t> end = {0xF0, 0x00, 0x01, 0x74, 0x03, 0x7C, 0x03, 0x00, 0xF7};
    end[7] = SysexChecksum(end.data(), 7);
    ir.insert(ir.end(), end.begin(), end.end());
    rar.members = {{"cab.syx", ir}};
    ASSERT_TRUE(ConnectFakeDevice(link, midi, 0x06));
    WriteFile(folder / "irs.rar", {0});
    ASSERT_TRUE(doc.OnOpenDocument((folder / "irs.rar").string()));
    const auto first = midi.sent;
    ASSERT_GE(first.size(), 3u);
    const std::vector<uint8_t>& header = first[first.size() - 3];
    EXPECT_EQ(header.size(), 12u);  // the XL layout, one byte longer
    EXPECT_EQ(header[6], 0x04);     // the scratchpad, 512, high group first
    EXPECT_EQ(header[7], 0x00);
    midi.sent.clear();
    doc.ResendCurrentItem();
    EXPECT_EQ(midi.sent, first);

    // What is kept for sending stays for sending: the member is written as the archive holds it.
    ASSERT_TRUE(doc.MarkCurrentItem());
    std::string error;
    ASSERT_TRUE(doc.WriteMarkedItem(0, folder.path().string(), error)) << error;
    EXPECT_EQ(ReadBack(folder / "cab.syx"), ir);
}

// Each source writes a marked item under the item's own file name, as the source holds it.
TEST_P(MarksByMode, MarkedItemsAreWrittenIntoAFolder) {
    OpenCollection(GetParam(), 3);
    doc.SendNextItem();
    ASSERT_TRUE(doc.MarkCurrentItem());
    const fs::path out = folder / "out";
    fs::create_directories(out);
    std::string error;
    if (GetParam() == MODE_FOLDER) {
        // A folder's items are files: the export copies them itself, asking before replacing.
        EXPECT_FALSE(doc.WriteMarkedItem(0, out.string(), error));
        EXPECT_TRUE(fs::is_empty(out));
        return;
    }
    ASSERT_TRUE(doc.WriteMarkedItem(0, out.string(), error)) << error;

    const std::string written = fs::path(doc.ItemName(1)).filename().string();
    // As the source holds it: the send aimed it at the edit buffer, the file keeps its location.
    EXPECT_EQ(ReadBack(out / written), MakePreset(0x03, static_cast<uint8_t>(TagOfPath(written))));
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1)
        << "nothing but the item is left in the folder";

    EXPECT_FALSE(doc.WriteMarkedItem(0, (folder / "missing").string(), error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(doc.WriteMarkedItem(1, out.string(), error));
}

TEST_F(DocumentTest, RarThatCannotBeOpenedEmptiesTheListAndKeepsTheMode) {
    FlatFolder(2);
    ASSERT_TRUE(doc.OnOpenDocument(folder.path().string()));
    rar.opens = false;
    WriteFile(folder / "x.rar", {0});
    EXPECT_FALSE(doc.OnOpenDocument((folder / "x.rar").string()));
    EXPECT_EQ(view.status, "Error parsing RAR file");
    EXPECT_EQ(doc.Mode(), MODE_FOLDER);
    EXPECT_EQ(doc.ItemCount(), 0u);
    doc.SendNextItem();
    EXPECT_FALSE(doc.MarkCurrentItem());
}

TEST_F(DocumentTest, ZipMemberErrorIsShownInABoxAndLaterMembersStillSend) {
    fixture::RawZipMember broken{"a.syx", MakePreset(0x03, 1)};
    broken.crc = 0x12345678;
    WriteFile(folder / "set.zip", fixture::BuildRawZip({broken, {"b.syx", MakePreset(0x03, 2)}}));
    ASSERT_TRUE(doc.OnOpenDocument((folder / "set.zip").string()));
    EXPECT_EQ(doc.Mode(), MODE_ZIP);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_FALSE(prompts.boxes[0].empty());
    EXPECT_TRUE(SentTags().empty());
    EXPECT_TRUE(view.reports.empty());
    EXPECT_NE(view.progress.back(), 100);

    doc.SendNextItem();
    EXPECT_EQ(SentTags(), std::vector<int>{2});
    EXPECT_EQ(view.reports.back(), std::make_pair(false, std::string("b.syx")));
}

TEST_F(DocumentTest, ZipReaderErrorsReplaceTheStatusText) {
    const auto order = FlatFolder(1);
    ASSERT_TRUE(doc.OnOpenDocument(folder.path().string()));
    WriteFile(folder / "fake.zip", {'n', 'o', 't', ' ', 'a', ' ', 'z', 'i', 'p'});
    EXPECT_FALSE(doc.OnOpenDocument((folder / "fake.zip").string()));
    EXPECT_FALSE(view.status.empty());
    EXPECT_LE(view.status.size(), 259u);
    EXPECT_NE(view.status.find("Not a zip archive"), std::string::npos) << view.status;
    // A failed open keeps the mode, and the folder stays the collection.
    EXPECT_EQ(doc.Mode(), MODE_FOLDER);
    EXPECT_EQ(Order(), order);

    fixture::WriteZip((folder / "none.zip").string(), {{"readme.txt", {'h', 'i'}}});
    EXPECT_FALSE(doc.OnOpenDocument((folder / "none.zip").string()));
    EXPECT_EQ(view.status,
              "Folder Mode - File 1/1 - 0 file(s) marked\nNo .syx files in this archive.");
}

TEST_F(DocumentTest, ItemThatBecameAFolderFailsLikeAnyUnreadableFile) {
    const auto order = FlatFolder(2);
    ASSERT_TRUE(doc.OnOpenDocument(folder.path().string()));
    // The second item is replaced by a folder of the same name after the scan.
    fs::remove(order[1]);
    fs::create_directory(order[1]);
    doc.SendNextItem();
    EXPECT_EQ(view.reports.back(), std::make_pair(true, order[1]));
    // No reason: the line names the file and ends.
    EXPECT_TRUE(view.reportedStatus.ends_with("Error sending file " + order[1] + "\n"))
        << view.reportedStatus;
    EXPECT_FALSE(view.On(Control::Mark));
}

// ---------------------------------------------------------------------------------------------
// Archive members refused before anything is sent

namespace {

// An Axe-Fx II IR: sending it starts with the cab selection, so anything that reached the
// device before the member was refused would show.
std::vector<uint8_t> SmallIr() {
    std::vector<uint8_t> ir = {0xF0, 0x00, 0x01, 0x74, 0x03, 0x7A, 0x10, 0x13, 0x00, 0x00, 0xF7};
    ir[9] = SysexChecksum(ir.data(), 9);
    std::vector<uint8_t> data = {0xF0, 0x00, 0x01, 0x74, 0x03, 0x7B, 0x01, 0x02, 0x00, 0xF7};
    data[8] = SysexChecksum(data.data(), 8);
    ir.insert(ir.end(), data.begin(), data.end());
    return ir;
}

enum class Container { Zip, Rar4, Rar5 };
enum class Damage { FlippedByte, TooLarge, Encrypted, SplitBefore, SplitAfter, DamagedData };

struct RefusedMemberCase {
    const char* name;
    Container container;
    Damage damage;
    const char* box;
};

// An archive of the IR "a.syx", damaged as the case says, then the preset "b.syx" tagged 2.
std::string WriteDamagedArchive(const fs::path& folder, const RefusedMemberCase& c) {
    const std::vector<uint8_t> ir = SmallIr();
    const std::vector<uint8_t> preset = MakePreset(0x03, 2);
    constexpr uint32_t kPastLimit = 64 * 1024 * 1024 + 1;
    if (c.container == Container::Zip) {
        fixture::RawZipMember bad{"a.syx", ir};
        if (c.damage == Damage::TooLarge) {
            bad.method = 12;  // a BZIP2 member claiming more than any image
            bad.declaredSize = kPastLimit;
        } else {
            bad.crc = fixture::Crc32(ir);
            bad.data[14] ^= 0x01;
        }
        WriteFile(folder / "set.zip", fixture::BuildRawZip({bad, {"b.syx", preset, 8}}));
        return (folder / "set.zip").string();
    }
    fixture::RarMember bad{"a.syx", ir};
    bad.declaredSize =
        c.damage == Damage::TooLarge ? std::optional<uint64_t>(kPastLimit) : std::nullopt;
    bad.encrypted = c.damage == Damage::Encrypted;
    bad.splitBefore = c.damage == Damage::SplitBefore;
    bad.splitAfter = c.damage == Damage::SplitAfter;
    bad.damagedData = c.damage == Damage::DamagedData;
    const std::vector<fixture::RarMember> members = {bad, {"b.syx", preset}};
    std::vector<uint8_t> archive =
        c.container == Container::Rar4 ? fixture::BuildRar4(members) : fixture::BuildRar5(members);
    if (c.damage == Damage::FlippedByte) {
        const auto at = std::search(archive.begin(), archive.end(), ir.begin(), ir.end());
        EXPECT_NE(at, archive.end());
        if (at != archive.end())
            at[14] ^= 0x01;
    }
    WriteFile(folder / "set.rar", archive);
    return (folder / "set.rar").string();
}

class RefusedMember : public DocumentTest,
                      public ::testing::WithParamInterface<RefusedMemberCase> {};

}  // namespace

// The member is read and checked whole before a byte goes out: a damaged, oversized, encrypted
// or split member stays in the list and shows the reader's text in a box, nothing reaches the
// device (not even the cab selection an IR starts with), and the next member still sends.
TEST_P(RefusedMember, NothingIsSentAndTheNextMemberStillSends) {
    doc.SetRarReaderFactory(&MakeRarReader);
    ASSERT_TRUE(doc.OnOpenDocument(WriteDamagedArchive(folder.path(), GetParam())));
    EXPECT_EQ(prompts.boxes, std::vector<std::string>{GetParam().box});
    EXPECT_TRUE(midi.sent.empty());
    EXPECT_TRUE(view.reports.empty());
    EXPECT_TRUE(view.progress.empty() || view.progress.back() != 100);

    doc.SendNextItem();
    EXPECT_EQ(SentTags(), std::vector<int>{2});
    EXPECT_EQ(view.reports.back(), std::make_pair(false, std::string("b.syx")));
}

INSTANTIATE_TEST_SUITE_P(
    Archives, RefusedMember,
    ::testing::Values(
        RefusedMemberCase{"ZipFlippedByte", Container::Zip, Damage::FlippedByte, "CRC error"},
        RefusedMemberCase{"Rar4FlippedByte", Container::Rar4, Damage::FlippedByte, "CRC error"},
        RefusedMemberCase{"Rar5FlippedByte", Container::Rar5, Damage::FlippedByte, "CRC error"},
        RefusedMemberCase{"ZipBzip2TooLarge", Container::Zip, Damage::TooLarge,
                          "Member is too large"},
        RefusedMemberCase{"Rar4TooLarge", Container::Rar4, Damage::TooLarge, "Member is too large"},
        RefusedMemberCase{"Rar5TooLarge", Container::Rar5, Damage::TooLarge, "Member is too large"},
        RefusedMemberCase{"Rar4Encrypted", Container::Rar4, Damage::Encrypted,
                          "Member is encrypted"},
        RefusedMemberCase{"Rar5Encrypted", Container::Rar5, Damage::Encrypted,
                          "Member is encrypted"},
        RefusedMemberCase{"Rar4FromThePreviousVolume", Container::Rar4, Damage::SplitBefore,
                          TEXT_RAR_SPLIT},
        RefusedMemberCase{"Rar5FromThePreviousVolume", Container::Rar5, Damage::SplitBefore,
                          TEXT_RAR_SPLIT},
        RefusedMemberCase{"Rar4IntoTheNextVolume", Container::Rar4, Damage::SplitAfter,
                          TEXT_RAR_SPLIT},
        RefusedMemberCase{"Rar5IntoTheNextVolume", Container::Rar5, Damage::SplitAfter,
                          TEXT_RAR_SPLIT},
        RefusedMemberCase{"Rar4DamagedData", Container::Rar4, Damage::DamagedData,
                          "Member is damaged"},
        RefusedMemberCase{"Rar5DamagedData", Container::Rar5, Damage::DamagedData,
                          "Member is damaged"}),
    [](const auto& info) { return std::string(info.param.name); });

// A FIFO is never opened as an archive or read as an item, whatever it is named and however it
// is reached: each open returns, and nothing is sent.
TEST_F(DocumentTest, FifosAreNeitherOpenedNorRead) {
    doc.SetRarReaderFactory(&MakeRarReader);
    FlatFolder(1);
    const struct {
        const char* name;
        const char* status;  // the status text after the open; nullptr: not checked
    } cases[] = {
        {"x.zip", "Not a regular file"},
        {"x.rar", "Error parsing RAR file"},
        {"x.syx", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string fifo = (folder / c.name).string();
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        bool opened = true;
        EXPECT_TRUE(ReturnsOnAFifo(fifo, [&] { opened = doc.OnOpenDocument(fifo); }));
        if (c.status) {
            EXPECT_FALSE(opened);
            EXPECT_EQ(view.status, c.status);
        } else {
            EXPECT_EQ(view.reports.back(), std::make_pair(true, fifo));
        }
    }
    // The folder scan lists x.syx beside p1.syx; reading it fails like any unreadable file.
    EXPECT_TRUE(ReturnsOnAFifo((folder / "x.syx").string(),
                               [&] { doc.OnOpenDocument(folder.path().string()); }));
    EXPECT_EQ(doc.ItemCount(), 2u);
    doc.SendNextItem();
    EXPECT_EQ(SentTags(), std::vector<int>{1});
    EXPECT_TRUE(prompts.boxes.empty());
}

// File names with a line feed, an escape sequence, or bytes that are not UTF-8 are shown with
// those written out: the status line keeps its lines, two names that differ only in such bytes
// look different, and the marks are listed the same way. What is sent, and the names the files
// are exported under, are the files' own.
TEST_F(DocumentTest, NamesThatWouldNotShowAreWrittenOutButSentAndExportedAsTheyAre) {
    const std::vector<std::string> names = {"two\nlines.syx", "\x1B[2Jred.syx", "\xFE.syx",
                                            "\xFF.syx"};
    const std::map<std::string, std::string> shown = {{"two\nlines.syx", "two\\nlines.syx"},
                                                      {"\x1B[2Jred.syx", "\\x1B[2Jred.syx"},
                                                      {"\xFE.syx", "\\xFE.syx"},
                                                      {"\xFF.syx", "\\xFF.syx"}};
    for (size_t i = 0; i < names.size(); ++i)
        WriteFile(base / names[i], MakePreset(0x03, static_cast<uint8_t>(i + 1)));
    ASSERT_TRUE(doc.OnOpenDocument(base.string()));
    std::vector<std::string> lines;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            doc.SendNextItem();
        const std::string name = DisplayName(Current());
        const std::string status = doc.StatusText();
        EXPECT_EQ(std::count(status.begin(), status.end(), '\n'), 1) << status;
        EXPECT_TRUE(status.ends_with("\nFile " + shown.at(name) + " sent successfully.")) << status;
        lines.push_back(status.substr(status.find('\n')));
        EXPECT_TRUE(doc.MarkCurrentItem());
    }
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(std::unique(lines.begin(), lines.end()), lines.end()) << "two names look alike";

    // Sent byte for byte, in the folder's order.
    std::vector<int> tags;
    for (size_t i = 0; i < doc.ItemCount(); ++i) {
        const std::string name = DisplayName(doc.ItemName(i));
        tags.push_back(
            static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin()) + 1);
    }
    EXPECT_EQ(SentTags(), tags);

    const std::string listed = MarksListText(doc);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 3) << listed;
    for (const auto& [name, visible] : shown)
        EXPECT_NE(listed.find("/" + visible), std::string::npos) << visible;

    // A failed send names the whole path, written out the same way.
    WriteFile(base / "bad\n.syx", {0x01, 0x02});
    doc.SendFolderFile((base / "bad\n.syx").string());
    EXPECT_NE(doc.StatusText().find("\nError sending file " + base.string() + "/bad\\n.syx\n"),
              std::string::npos)
        << doc.StatusText();

    const fs::path out = folder / "out";
    fs::create_directories(out);
    ScriptedCopyUi ui;
    EXPECT_TRUE(ExportMarkedItems(doc, out.string(), ui).complete);
    for (size_t i = 0; i < names.size(); ++i) {
        std::ifstream in(out / names[i], std::ios::binary);
        EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}),
                  MakePreset(0x03, static_cast<uint8_t>(i + 1)))
            << shown.at(names[i]);
    }
}
