// The playlist document: opening collections, navigation, button states, marks and shuffle.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "FakeMidiBackend.h"
#include "RecordingView.h"
#include "ScriptedPrompts.h"
#include "SyxImages.h"
#include "ZipFixture.h"
#include "document/StatusLine.h"
#include "document/ToneferryDoc.h"
#include "link/DeviceLink.h"

namespace fs = std::filesystem;

// RAR members come from a scripted reader so the document's own rules can be checked here;
// real archives are read in the reader's tests and end to end.
namespace {

struct ScriptedRar {
    struct Member {
        std::string name;
        std::vector<uint8_t> bytes;
        bool extractable = true;
    };
    static inline std::vector<Member> members;
    static inline bool opens = true;
    static inline int extractions = 0;
};

class ScriptedRarReader : public IRarReader {
  public:
    bool Open(const std::string&) override { return ScriptedRar::opens; }
    bool ReadHeader(std::string& name) override {
        if (m_next >= ScriptedRar::members.size())
            return false;
        name = ScriptedRar::members[m_next++].name;
        return true;
    }
    bool Extract(std::vector<uint8_t>& bytes) override {
        ++ScriptedRar::extractions;
        const auto& member = ScriptedRar::members[m_next - 1];
        if (!member.extractable)
            return false;
        bytes = member.bytes;
        return true;
    }
    void Skip() override {}
    void Close() override {}

  private:
    size_t m_next = 0;
};

std::unique_ptr<IRarReader> MakeScriptedRar() {
    return std::make_unique<ScriptedRarReader>();
}

}  // namespace

namespace {

class DocumentTest : public ::testing::Test {
  protected:
    DocumentTest() : link(std::make_unique<FakeMidiBackend>(midi), prompts), doc(link, prompts, 0) {
        EXPECT_TRUE(ConnectFakeDevice(link, midi, 0x03));
        doc.SetView(&view);
    }

    // Tags of the presets that reached the device, in order.
    std::vector<int> SentTags() const {
        std::vector<int> tags;
        for (const auto& message : midi.sent)
            if (message.size() > 5 && message[5] == 0x79)
                tags.push_back(TagOf(message));
        return tags;
    }

    std::string Item(const std::string& relative) const { return (folder / relative).string(); }

    // Writes presets tagged 1, 2, 3... into a flat folder, in the order the file system lists
    // them back; returns that order.
    std::vector<std::string> FlatFolder(int count) {
        for (int i = 1; i <= count; ++i)
            WriteFile(folder / ("p" + std::to_string(i) + ".syx"),
                      MakePreset(0x03, static_cast<uint8_t>(i)));
        std::list<std::string> items;
        ScanFolderForTest(items);
        return {items.begin(), items.end()};
    }
    void ScanFolderForTest(std::list<std::string>& items);

    // Opens a collection of `count` presets tagged 1..count of the given kind; returns the tags
    // in collection order.
    std::vector<int> OpenCollection(int mode, int count) {
        std::vector<int> tags;
        if (mode == MODE_FOLDER) {
            for (const auto& path : FlatFolder(count))
                tags.push_back(TagOfPath(path));
            EXPECT_TRUE(doc.OnOpenDocument(folder.path().string()));
        } else if (mode == MODE_ZIP) {
            std::vector<fixture::ZipMember> members;
            for (int i = 1; i <= count; ++i) {
                members.push_back({"set/p" + std::to_string(i) + ".syx",
                                   MakePreset(0x03, static_cast<uint8_t>(i))});
                tags.push_back(i);
            }
            fixture::WriteZip((folder / "set.zip").string(), members);
            EXPECT_TRUE(doc.OnOpenDocument((folder / "set.zip").string()));
        } else {
            ScriptedRar::members.clear();
            for (int i = 1; i <= count; ++i) {
                ScriptedRar::members.push_back(
                    {"p" + std::to_string(i) + ".syx", MakePreset(0x03, static_cast<uint8_t>(i))});
                tags.push_back(i);
            }
            ScriptedRar::opens = true;
            doc.SetRarReaderFactory(&MakeScriptedRar);
            WriteFile(folder / "set.rar", {0});
            EXPECT_TRUE(doc.OnOpenDocument((folder / "set.rar").string()));
        }
        EXPECT_EQ(doc.m_nMode, mode);
        return tags;
    }

    int TagOfPath(const std::string& path) const {
        return std::stoi(fs::path(path).stem().string().substr(1));
    }

    FakeMidiBackend::State midi;
    ScriptedPrompts prompts;
    CDeviceLink link;
    CToneferryDoc doc;
    RecordingView view;
    TempFolder folder;
};

}  // namespace

#include "folder/FolderScan.h"

void DocumentTest::ScanFolderForTest(std::list<std::string>& items) {
    ScanFolder(folder.path().string(), items);
}

TEST_F(DocumentTest, FolderOpenSendsTheFirstItemAndSetsTheCollectionControls) {
    const auto order = FlatFolder(3);
    ASSERT_TRUE(doc.OnOpenDocument(folder.path().string()));

    EXPECT_EQ(doc.m_nMode, MODE_FOLDER);
    EXPECT_EQ(SentTags(), std::vector<int>{TagOfPath(order[0])});
    EXPECT_TRUE(view.On(IDC_NEXT));
    EXPECT_FALSE(view.On(IDC_PREV));
    EXPECT_TRUE(view.On(IDC_MARK));
    for (int id : {IDC_AUTO_SEND, IDC_SECONDS, IDC_HIDE_NAMES, IDC_RANDOMIZE, IDC_LOOP})
        EXPECT_TRUE(view.On(id)) << id;
    EXPECT_FALSE(view.On(IDC_USE_MARKED));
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
    view.loopChecked = c.loop;
    const std::vector<int> tags = OpenCollection(mode, 3);
    for (char step : c.steps) {
        if (step == 'n')
            doc.SendNextItem();
        if (step == 'p')
            doc.SendPreviousItem();
    }
    EXPECT_EQ(SentTags().back(), tags[static_cast<size_t>(c.position)]);
    EXPECT_EQ(view.On(IDC_NEXT), c.next);
    EXPECT_EQ(view.On(IDC_PREV), c.prev);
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

TEST_P(MarksByMode, MarkedTwiceThenUsedAsTheCollection) {
    view.loopChecked = false;
    const std::vector<int> tags = OpenCollection(GetParam(), 3);
    doc.SendNextItem();
    EXPECT_TRUE(doc.MarkCurrentItem());
    EXPECT_TRUE(doc.MarkCurrentItem());
    EXPECT_TRUE(doc.HasMarks());
    doc.UseMarkedItems();
    EXPECT_FALSE(doc.HasMarks());
    EXPECT_EQ(SentTags().back(), tags[1]);
    doc.SendNextItem();  // the second entry is the same item again
    EXPECT_EQ(SentTags().back(), tags[1]);
    EXPECT_FALSE(view.On(IDC_NEXT));  // at the last of two, Loop unchecked
    EXPECT_FALSE(view.On(IDC_USE_MARKED));
}

INSTANTIATE_TEST_SUITE_P(Modes, MarksByMode, ::testing::Values(MODE_FOLDER, MODE_ZIP, MODE_RAR));

TEST_F(DocumentTest, OneItemCollectionKeepsNextDisabledEvenWithLoop) {
    FlatFolder(1);
    view.loopChecked = true;
    ASSERT_TRUE(doc.OnOpenDocument(folder.path().string()));
    EXPECT_FALSE(view.On(IDC_NEXT));
    EXPECT_FALSE(view.On(IDC_PREV));
    doc.SendNextItem();  // wraps onto itself, and now Loop counts
    EXPECT_EQ(SentTags().size(), 2u);
    EXPECT_TRUE(view.On(IDC_NEXT));
}

TEST_F(DocumentTest, EmptyFolderSendsNothingAndKeepsTheParsingText) {
    fs::create_directories(folder / "sub");
    WriteFile(folder / "sub" / "notes.txt", {1, 2, 3});
    ASSERT_TRUE(doc.OnOpenDocument(folder.path().string()));
    EXPECT_EQ(doc.m_nMode, MODE_FOLDER);
    EXPECT_TRUE(midi.sent.empty());
    EXPECT_EQ(view.status, "Parsing folder and subfolders\nPlease wait...");
    EXPECT_FALSE(view.On(IDC_NEXT));
    EXPECT_FALSE(view.On(IDC_PREV));
    EXPECT_TRUE(view.On(IDC_MARK));
    EXPECT_FALSE(doc.MarkCurrentItem());
    doc.SendNextItem();
    doc.SendPreviousItem();
    doc.ResendCurrentItem();
    EXPECT_TRUE(midi.sent.empty());
    EXPECT_TRUE(view.reports.empty());
}

TEST_F(DocumentTest, MarksKeepDuplicatesAndBecomeTheCollection) {
    const auto order = FlatFolder(3);
    ASSERT_TRUE(doc.OnOpenDocument(folder.path().string()));
    doc.SendNextItem();
    EXPECT_TRUE(doc.MarkCurrentItem());
    EXPECT_TRUE(doc.MarkCurrentItem());
    EXPECT_EQ(doc.m_marks.size(), 2u);
    EXPECT_EQ(doc.ModeLine(order[1]), "Folder Mode - File 2/3 - 2 file(s) marked\n");

    view.enabled[IDC_USE_MARKED] = true;
    doc.UseMarkedItems();
    EXPECT_EQ(std::vector<std::string>(doc.m_items.begin(), doc.m_items.end()),
              (std::vector<std::string>{order[1], order[1]}));
    EXPECT_TRUE(doc.m_marks.empty());
    EXPECT_FALSE(view.On(IDC_USE_MARKED));
    EXPECT_EQ(SentTags().back(), TagOfPath(order[1]));
    EXPECT_TRUE(view.On(IDC_NEXT));  // two entries, even if they are the same file

    doc.ClearMarks();
    EXPECT_EQ(doc.m_items.size(), 2u);  // clearing marks leaves the items alone
}

TEST_F(DocumentTest, FailedSendKeepsThePositionAndDisablesMark) {
    WriteFile(folder / "a.syx", MakePreset(0x03, 1));
    // A second file that the device refuses: a preset for the XL.
    WriteFile(folder / "b.syx", MakePreset(0x06, 2));
    std::list<std::string> items;
    ScanFolderForTest(items);
    ASSERT_TRUE(doc.OnOpenDocument(folder.path().string()));
    const std::string bad = (folder / "b.syx").string();
    if (*doc.m_posCurrent != bad)
        doc.SendNextItem();
    ASSERT_EQ(*doc.m_posCurrent, bad);

    EXPECT_FALSE(view.On(IDC_MARK));
    EXPECT_EQ(view.reports.back(), std::make_pair(true, bad));
    EXPECT_EQ(link.LastError(), "This file is for AxeFX II XL model\n");
    EXPECT_TRUE(doc.m_strLastFile.empty());
    EXPECT_EQ(
        FormatSendResult(doc, link, true, bad, false),
        "Folder Mode - File " +
            std::to_string(
                std::distance(items.begin(), std::find(items.begin(), items.end(), bad)) + 1) +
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
    // The order written out the slow way: take item (r * (k - 1)) / 32767 of the k left.
    std::vector<std::string> left = order, expected;
    uint32_t reference = 1;
    while (!left.empty()) {
        const long long k = static_cast<long long>(left.size());
        const auto i = static_cast<size_t>(ShuffleRandom(reference) * (k - 1) / 32767);
        expected.push_back(left[i]);
        left.erase(left.begin() + static_cast<long>(i));
    }
    doc.ShuffleItems();
    EXPECT_EQ(std::vector<std::string>(doc.m_items.begin(), doc.m_items.end()), expected);
    EXPECT_EQ(SentTags().back(), TagOfPath(expected[0]));
    EXPECT_EQ(*doc.m_posCurrent, expected[0]);

    // The generator goes on from where it stopped: a second shuffle gives another order.
    doc.ShuffleItems();
    std::vector<std::string> second(doc.m_items.begin(), doc.m_items.end());
    std::sort(second.begin(), second.end());
    std::vector<std::string> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(second, sorted);
}

TEST_F(DocumentTest, SingleFileDisablesNavigationAndClosesOnlyAfterSuccessFromTheCommandLine) {
    const fs::path good = folder / "one.syx";
    const fs::path bad = folder / "notes.txt";
    WriteFile(good, MakePreset(0x03, 9));
    WriteFile(bad, {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'});

    CToneferryDoc started(link, prompts, 1);
    started.SetView(&view);
    view.enabled = {{IDC_NEXT, true}, {IDC_MARK, true}, {IDC_LOOP, true}};
    ASSERT_TRUE(started.OnOpenDocument(good.string()));
    EXPECT_EQ(started.m_nMode, MODE_NONE);
    for (int id : {IDC_NEXT, IDC_PREV, IDC_AUTO_SEND, IDC_SECONDS, IDC_HIDE_NAMES, IDC_RANDOMIZE,
                   IDC_MARK, IDC_LOOP})
        EXPECT_FALSE(view.On(id)) << id;
    EXPECT_FALSE(view.loopChecked);
    EXPECT_EQ(view.closeTimerStarts, 1);
    EXPECT_EQ(started.m_strLastFile, good.string());
    EXPECT_EQ(FormatSendResult(started, link, false, good.string(), false),
              "File one.syx sent successfully.");

    started.ResendCurrentItem();  // sends the last file again, and the close second restarts
    EXPECT_EQ(view.closeTimerStarts, 2);

    // Any other file goes to the sender, which refuses it; the open still succeeds.
    EXPECT_TRUE(started.OnOpenDocument(bad.string()));
    EXPECT_EQ(view.closeTimerStarts, 2);
    EXPECT_TRUE(started.m_strLastFile.empty());
    EXPECT_EQ(link.LastError(), "I can only send IRs or presets\nThis file is an unknown format");

    EXPECT_FALSE(started.OnOpenDocument((folder / "missing.syx").string()));
}

TEST_F(DocumentTest, FolderFromTheCommandLineRestartsTheCloseSecondWithEachSend) {
    FlatFolder(2);
    CToneferryDoc started(link, prompts, 1);
    started.SetView(&view);
    ASSERT_TRUE(started.OnOpenDocument(folder.path().string()));
    EXPECT_EQ(view.closeTimerStarts, 1);
    started.SendNextItem();
    EXPECT_EQ(view.closeTimerStarts, 2);
}

TEST_F(DocumentTest, StatusLineForEachMode) {
    const auto order = FlatFolder(2);
    ASSERT_TRUE(doc.OnOpenDocument(folder.path().string()));
    struct Case {
        int mode;
        bool hide;
        bool slot;
        std::string expected;
    };
    doc.m_zipItems = {7, 9, 11};
    doc.m_zipMarks = {9};
    doc.m_nZipCurrent = 1;
    const std::string name = order[1];
    const std::string shown = fs::path(name).filename().string();
    const std::vector<Case> cases = {
        {MODE_FOLDER, false, false,
         "Folder Mode - File 2/2 - 0 file(s) marked\nFile " + shown + " sent successfully."},
        {MODE_RAR, false, false,
         "RAR archive Mode - File 2/2 - 0 file(s) marked\nFile " + shown + " sent successfully."},
        {MODE_ZIP, true, false,
         "ZIP archive Mode - File 2/3 - 1 file(s) marked\nFile <hidden name> sent successfully."},
        {MODE_NONE, true, true, "File " + shown + " sent successfuly to slot 5."},
        {MODE_FOLDER, false, true,
         "Folder Mode - File 2/2 - 0 file(s) marked\nFile " + shown +
             " sent successfuly to slot 5."},
    };
    FakeMidiBackend::State slotMidi;
    CDeviceLink slotLink(std::make_unique<FakeMidiBackend>(slotMidi), prompts);
    slotLink.UseSlot(4);
    for (const Case& c : cases) {
        doc.m_nMode = c.mode;
        EXPECT_EQ(FormatSendResult(doc, c.slot ? slotLink : link, false, name, c.hide), c.expected)
            << c.mode;
    }
    doc.m_nMode = MODE_FOLDER;
    EXPECT_EQ(doc.ModeLine("not/in/the/list.syx"), "Folder Mode - File 0/2 - 0 file(s) marked\n");
    EXPECT_EQ(DisplayName("dir/sub/x.syx"), "x.syx");
    EXPECT_EQ(DisplayName("x.syx"), "x.syx");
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

    EXPECT_FALSE(doc.OnOpenDocument(other.string()));
    EXPECT_FALSE(doc.OnCloseDocument());
    EXPECT_EQ(offer.offers, 2);
    EXPECT_EQ(doc.m_marks.size(), 1u);
    EXPECT_EQ(doc.m_items.size(), 2u);
    EXPECT_EQ(midi.sent.size(), sentBefore);
}

TEST_F(DocumentTest, RarOpenKeepsLowerCaseSyxMembersInMemory) {
    ScriptedRar::members = {{"Presets/A.syx", MakePreset(0x03, 1)}, {"B.SYX", MakePreset(0x03, 2)},
                            {"c.syx", MakePreset(0x03, 3)},         {"notes.txt", {1}},
                            {"d.syx", MakePreset(0x03, 4), false},  {"e.syx", MakePreset(0x03, 5)}};
    ScriptedRar::opens = true;
    ScriptedRar::extractions = 0;
    doc.SetRarReaderFactory(&MakeScriptedRar);
    WriteFile(folder / "set.RAR", {0});

    ASSERT_TRUE(doc.OnOpenDocument((folder / "set.RAR").string()));
    EXPECT_EQ(doc.m_nMode, MODE_RAR);
    // d.syx cannot be extracted: the parse ends there, its name stays without contents.
    EXPECT_EQ(std::vector<std::string>(doc.m_items.begin(), doc.m_items.end()),
              (std::vector<std::string>{"Presets/A.syx", "c.syx", "d.syx"}));
    EXPECT_EQ(doc.m_rarFiles.size(), 2u);
    EXPECT_EQ(SentTags(), std::vector<int>{1});
    EXPECT_EQ(view.reports.back(), std::make_pair(false, std::string("Presets/A.syx")));
    // The stored contents are what the sender left: the preset now targets the edit buffer.
    EXPECT_EQ(doc.m_rarFiles["Presets/A.syx"].pData[6], 0x7F);

    doc.SendNextItem();
    doc.SendNextItem();  // d.syx: nothing sent, nothing reported
    EXPECT_EQ(SentTags(), (std::vector<int>{1, 3}));
    EXPECT_EQ(view.reports.size(), 2u);

    ASSERT_TRUE(doc.MarkCurrentItem());
    doc.UseMarkedItems();
    EXPECT_EQ(std::vector<std::string>(doc.m_items.begin(), doc.m_items.end()),
              std::vector<std::string>{"d.syx"});
}

TEST_F(DocumentTest, RarIrSentTwiceStartsFromWhatTheFirstSendLeft) {
    // An Axe-Fx II IR on an XL: the first send converts the header to the XL layout (one byte
    // longer) and the member keeps that; the second send finds it converted and sends it again.
    std::vector<uint8_t> ir = {0xF0, 0x00, 0x01, 0x74, 0x03, 0x7A, 0x10, 0x13, 0x00, 0x00, 0xF7};
    ir[9] = SysexChecksum(ir.data(), 9);
    const std::vector<uint8_t> data = {0xF0, 0x00, 0x01, 0x74, 0x03, 0x7B, 0x01, 0x02, 0x00, 0xF7};
    ir.insert(ir.end(), data.begin(), data.end());
    ScriptedRar::members = {{"cab.syx", ir}};
    ScriptedRar::opens = true;
    doc.SetRarReaderFactory(&MakeScriptedRar);
    ASSERT_TRUE(ConnectFakeDevice(link, midi, 0x06));
    WriteFile(folder / "irs.rar", {0});
    ASSERT_TRUE(doc.OnOpenDocument((folder / "irs.rar").string()));
    EXPECT_EQ(doc.m_rarFiles["cab.syx"].nSize, ir.size() + 1);
    const auto first = midi.sent;
    midi.sent.clear();
    doc.ResendCurrentItem();
    EXPECT_EQ(midi.sent, first);
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first[first.size() - 2][6], 0x04);  // the scratchpad, 512, high group first
    EXPECT_EQ(first[first.size() - 2][7], 0x00);
}

TEST_F(DocumentTest, RarThatCannotBeOpenedEmptiesTheListAndKeepsTheMode) {
    FlatFolder(2);
    ASSERT_TRUE(doc.OnOpenDocument(folder.path().string()));
    ScriptedRar::opens = false;
    doc.SetRarReaderFactory(&MakeScriptedRar);
    WriteFile(folder / "x.rar", {0});
    EXPECT_FALSE(doc.OnOpenDocument((folder / "x.rar").string()));
    EXPECT_EQ(view.status, "Error parsing RAR file");
    EXPECT_EQ(doc.m_nMode, MODE_FOLDER);
    EXPECT_TRUE(doc.m_items.empty());
    doc.SendNextItem();
    EXPECT_FALSE(doc.MarkCurrentItem());
}

TEST_F(DocumentTest, ZipMemberErrorIsShownInABoxAndLaterMembersStillSend) {
    fixture::RawZipMember broken{"a.syx", MakePreset(0x03, 1)};
    broken.crc = 0x12345678;
    WriteFile(folder / "set.zip", fixture::BuildRawZip({broken, {"b.syx", MakePreset(0x03, 2)}}));
    ASSERT_TRUE(doc.OnOpenDocument((folder / "set.zip").string()));
    EXPECT_EQ(doc.m_nMode, MODE_ZIP);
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
    FlatFolder(1);
    ASSERT_TRUE(doc.OnOpenDocument(folder.path().string()));
    WriteFile(folder / "fake.zip", {'n', 'o', 't', ' ', 'a', ' ', 'z', 'i', 'p'});
    EXPECT_FALSE(doc.OnOpenDocument((folder / "fake.zip").string()));
    EXPECT_FALSE(view.status.empty());
    EXPECT_LE(view.status.size(), 259u);
    EXPECT_NE(view.status.find("Not a zip archive"), std::string::npos) << view.status;
    EXPECT_EQ(doc.m_nMode, MODE_FOLDER);  // a failed open keeps the mode

    fixture::WriteZip((folder / "none.zip").string(), {{"readme.txt", {'h', 'i'}}});
    EXPECT_FALSE(doc.OnOpenDocument((folder / "none.zip").string()));
    EXPECT_EQ(view.status, "No .syx files in this archive.");
}

TEST_F(DocumentTest, ItemThatBecameAFolderFailsLikeAnyUnreadableFile) {
    const auto order = FlatFolder(2);
    ASSERT_TRUE(doc.OnOpenDocument(folder.path().string()));
    // The second item is replaced by a folder of the same name after the scan.
    fs::remove(order[1]);
    fs::create_directory(order[1]);
    doc.SendNextItem();
    EXPECT_EQ(view.reports.back(), std::make_pair(true, order[1]));
    EXPECT_FALSE(link.LastError().has_value());
    EXPECT_FALSE(view.On(IDC_MARK));
}
