// The export of the marks: the folder copy with its questions, archive extraction, and what is
// reported when marks were not written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <sys/stat.h>

#include "FakeMidiBackend.h"
#include "RecordingView.h"
#include "ScriptedCopyUi.h"
#include "ScriptedPrompts.h"
#include "SyxImages.h"
#include "ZipFixture.h"
#include "document/ToneferryDoc.h"
#include "export/MarkedFilesExport.h"
#include "link/DeviceLink.h"
#include "rar/RarReader.h"
#include "sender/SyxSender.h"

namespace fs = std::filesystem;

namespace {

// RAR members in order, as a reader would list them.
class ListedRarReader : public IRarReader {
  public:
    explicit ListedRarReader(std::vector<std::pair<std::string, std::vector<uint8_t>>> members)
        : m_members(std::move(members)) {}
    bool Open(const std::string&) override { return true; }
    bool ReadHeader(std::string& name) override {
        if (m_next >= m_members.size())
            return false;
        name = m_members[m_next++].first;
        return true;
    }
    bool Extract(std::vector<uint8_t>& bytes) override {
        bytes = m_members[m_next - 1].second;
        return true;
    }
    void Skip() override {}
    void Close() override {}

  private:
    std::vector<std::pair<std::string, std::vector<uint8_t>>> m_members;
    size_t m_next = 0;
};

std::vector<uint8_t> ReadBack(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The tag MakePreset put into an image: a RAR member is written as it is held, with the changes
// its sends made to the header, so RAR tests tell members apart by their tags.
int TagIn(const std::vector<uint8_t>& image) {
    return image.size() > 5 ? image[image.size() - 5] : -1;
}

// The names in a folder, temporary files included.
std::set<std::string> Listing(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        names.insert(entry.path().filename().string());
    return names;
}

class ExportTest : public ::testing::Test {
  protected:
    ExportTest() : link(std::make_unique<FakeMidiBackend>(midi), prompts), doc(link, prompts) {
        EXPECT_TRUE(ConnectFakeDevice(link, midi, 0x03));
        doc.SetView(&view);
        fs::create_directories(destination);
    }

    // Marks the items whose names end with the given texts, in that order.
    void Mark(const std::vector<std::string>& endings) {
        for (const std::string& ending : endings) {
            doc.SendFirstItem();
            for (size_t i = 0; i < doc.ItemCount() && !doc.ItemName(i).ends_with(ending); ++i)
                doc.SendNextItem();
            ASSERT_TRUE(doc.ItemName(*doc.CurrentPosition()).ends_with(ending)) << ending;
            ASSERT_TRUE(doc.MarkCurrentItem());
        }
    }

    void OpenZip(const std::vector<fixture::ZipMember>& members) {
        fs::create_directories(source);
        fixture::WriteZip((source / "set.zip").string(), members);
        ASSERT_TRUE(doc.OnOpenDocument((source / "set.zip").string()));
        ASSERT_EQ(doc.Mode(), MODE_ZIP);
    }

    void OpenRar(std::vector<std::pair<std::string, std::vector<uint8_t>>> members) {
        doc.SetRarReaderFactory([members] { return std::make_unique<ListedRarReader>(members); });
        WriteFile(source / "set.rar", {0});
        ASSERT_TRUE(doc.OnOpenDocument((source / "set.rar").string()));
        ASSERT_EQ(doc.Mode(), MODE_RAR);
    }

    t_exportreport Export(const fs::path& folder) {
        return ExportMarkedItems(doc, folder.string(), copyUi);
    }

    FakeMidiBackend::State midi;
    ScriptedPrompts prompts;
    CDeviceLink link;
    CToneferryDoc doc;
    RecordingView view;
    ScriptedCopyUi copyUi;
    TempFolder temp;
    fs::path source = temp / "source";
    fs::path destination = temp / "out";
};

const std::vector<uint8_t> kA = MakePreset(0x03, 1);
const std::vector<uint8_t> kB = MakePreset(0x03, 2);
const std::vector<uint8_t> kC = MakePreset(0x03, 3);

}  // namespace

TEST(ExportFolderTextTest, OneFinalSlashIsDropped) {
    EXPECT_EQ(FolderWithoutFinalSlash("/home/me/presets/"), "/home/me/presets");
    EXPECT_EQ(FolderWithoutFinalSlash("/home/me/presets"), "/home/me/presets");
    EXPECT_EQ(FolderWithoutFinalSlash("/"), "");
    EXPECT_EQ(FolderWithoutFinalSlash(""), "");
}

TEST_F(ExportTest, ListShowsEveryMarkInMarkingOrderWithArchiveFolders) {
    OpenZip({{"x/a.syx", kA}, {"y/b.syx", kB}});
    Mark({"y/b.syx", "x/a.syx", "y/b.syx"});
    EXPECT_EQ(MarksListText(doc), "y/b.syx\nx/a.syx");
}

TEST_F(ExportTest, FolderCopyWritesEachMarkOnceAndSaysWhereWithTheFinalSlash) {
    WriteFile(source / "a.syx", kA);
    WriteFile(source / "sub" / "b.syx", kB);
    ASSERT_TRUE(doc.OnOpenDocument(source.string()));
    Mark({"/a.syx", "/b.syx", "/a.syx"});

    const t_exportreport report = Export(destination);

    EXPECT_TRUE(report.complete);
    EXPECT_EQ(report.text, "Files successfully copied to " + destination.string() + "/");
    EXPECT_EQ(Listing(destination), (std::set<std::string>{"a.syx", "b.syx"}));
    EXPECT_EQ(ReadBack(destination / "a.syx"), kA);
    EXPECT_EQ(ReadBack(destination / "b.syx"), kB);
    EXPECT_TRUE(copyUi.asked.empty()) << "the repeated mark must not ask to replace its own copy";
    EXPECT_EQ(copyUi.steps, (std::vector<size_t>{0, 1, 2}));
    EXPECT_TRUE(report.folderWritten);
}

// Two marked files of one name from different folders, or a file already in the destination:
// the copy asks before replacing, like the desktop's own copy.
TEST_F(ExportTest, FolderCopyAsksBeforeReplacingAndFollowsTheAnswer) {
    struct Case {
        IFileCopyUi::Replace answer;
        std::vector<uint8_t> kept;
        bool complete;
    };
    for (const Case& c :
         {Case{IFileCopyUi::Replace::Yes, kB, true}, Case{IFileCopyUi::Replace::No, kA, false},
          Case{IFileCopyUi::Replace::Cancel, kA, false}}) {
        TempFolder scratch;
        WriteFile(scratch / "one" / "p.syx", kA);
        WriteFile(scratch / "two" / "p.syx", kB);
        WriteFile(scratch / "two" / "q.syx", kC);
        ASSERT_TRUE(doc.OnOpenDocument(scratch.path().string()));
        Mark({"one/p.syx", "two/p.syx", "two/q.syx"});
        const fs::path out = scratch / "out";
        fs::create_directories(out);
        copyUi = {};
        copyUi.answers = {c.answer};

        const t_exportreport report = Export(out);

        EXPECT_EQ(copyUi.asked, std::vector<std::string>{(out / "p.syx").string()});
        EXPECT_EQ(ReadBack(out / "p.syx"), c.kept);
        EXPECT_EQ(report.complete, c.complete);
        const std::string one = (scratch / "one" / "p.syx").string();
        const std::string two = (scratch / "two" / "p.syx").string();
        const std::string q = (scratch / "two" / "q.syx").string();
        const std::string copied = "\n\nThese files were copied to " + out.string() + "/:\n";
        switch (c.answer) {
            case IFileCopyUi::Replace::Yes:
                EXPECT_EQ(Listing(out), (std::set<std::string>{"p.syx", "q.syx"}));
                EXPECT_TRUE(report.notWritten.empty());
                break;
            case IFileCopyUi::Replace::No:  // kept alone: not written, and said so
                EXPECT_EQ(Listing(out), (std::set<std::string>{"p.syx", "q.syx"}));
                EXPECT_EQ(report.text, "These files were not copied:\n" + two +
                                           " (the file already there was kept)" + copied + one +
                                           "\n" + q);
                EXPECT_EQ(report.notWritten.size(), 1u);
                break;
            case IFileCopyUi::Replace::Cancel:
                EXPECT_EQ(Listing(out), std::set<std::string>{"p.syx"});
                EXPECT_EQ(report.text,
                          "Error 0x4c7 during file copy\n\nThese files were not copied:\n" + two +
                              " (the copy was cancelled)\n" + q + " (the copy was cancelled)" +
                              copied + one);
                EXPECT_EQ(report.notWritten.size(), 2u);
                break;
        }
        doc.ClearMarks();
    }
}

TEST_F(ExportTest, FolderCopyCancelledFromTheProgressCopiesNothingMore) {
    WriteFile(source / "a.syx", kA);
    WriteFile(source / "b.syx", kB);
    ASSERT_TRUE(doc.OnOpenDocument(source.string()));
    Mark({"/a.syx", "/b.syx"});
    copyUi.cancelAt = 1;

    const t_exportreport report = Export(destination);

    EXPECT_FALSE(report.complete);
    EXPECT_TRUE(report.text.starts_with("Error 0x4c7 during file copy\n")) << report.text;
    EXPECT_EQ(Listing(destination), std::set<std::string>{"a.syx"});
}

TEST_F(ExportTest, FolderCopyGoesOnPastAFileThatIsGoneAndReportsIt) {
    WriteFile(source / "a.syx", kA);
    WriteFile(source / "b.syx", kB);
    ASSERT_TRUE(doc.OnOpenDocument(source.string()));
    Mark({"/a.syx", "/b.syx"});
    fs::remove(source / "a.syx");

    const t_exportreport report = Export(destination);

    EXPECT_FALSE(report.complete);
    EXPECT_EQ(report.text, "Error 0x78 during file copy\n\nThese files were not copied:\n" +
                               (source / "a.syx").string() +
                               " (cannot be read)\n\nThese files were copied to " +
                               destination.string() + "/:\n" + (source / "b.syx").string());
    EXPECT_EQ(Listing(destination), std::set<std::string>{"b.syx"});
}

// A destination that cannot take files: missing, or a path under a regular file (which even root
// cannot write to). Nothing is written there and every mark is named.
TEST_F(ExportTest, UnwritableDestinationReportsEveryMarkInEachMode) {
    WriteFile(temp / "plain-file", {1});
    for (const fs::path& bad : {temp / "missing", temp / "plain-file" / "below"}) {
        SCOPED_TRACE(bad.string());
        WriteFile(source / "a.syx", kA);
        ASSERT_TRUE(doc.OnOpenDocument(source.string()));
        Mark({"/a.syx"});
        t_exportreport report = Export(bad);
        EXPECT_FALSE(report.complete);
        EXPECT_TRUE(
            report.text.starts_with("Error 0x10000 during file copy\n\nThese files were "
                                    "not copied:\n" +
                                    (source / "a.syx").string() + " ("))
            << report.text;

        OpenZip({{"z/b.syx", kB}});
        Mark({"z/b.syx"});
        report = Export(bad);
        EXPECT_FALSE(report.complete);
        EXPECT_TRUE(report.text.starts_with("These files were not extracted to " + bad.string() +
                                            ":\nz/b.syx ("))
            << report.text;
        doc.ClearMarks();
    }
    EXPECT_FALSE(fs::exists(temp / "missing"));
    EXPECT_EQ(ReadBack(temp / "plain-file"), std::vector<uint8_t>{1});
}

TEST_F(ExportTest, ZipExtractionKeepsTheFirstOfTwoMembersWithOneFileName) {
    WriteFile(destination / "c.syx", {0x55});  // from an earlier export: replaced when asked
    OpenZip({{"one/p.syx", kA}, {"two/p.syx", kB}, {"c.syx", kC}});
    Mark({"one/p.syx", "two/p.syx", "c.syx", "c.syx"});

    const t_exportreport report = Export(destination);

    EXPECT_EQ(copyUi.asked, std::vector<std::string>{(destination / "c.syx").string()});
    EXPECT_EQ(ReadBack(destination / "p.syx"), kA);
    EXPECT_EQ(ReadBack(destination / "c.syx"), kC);
    EXPECT_EQ(Listing(destination), (std::set<std::string>{"p.syx", "c.syx"}));
    EXPECT_FALSE(report.complete);
    EXPECT_EQ(report.text, "These files were not extracted to " + destination.string() +
                               ":\ntwo/p.syx (same file name as one/p.syx)\n\nThese files were "
                               "extracted to " +
                               destination.string() + ":\none/p.syx\nc.syx");
}

// A file already in the folder is replaced only after the question, whatever wrote it: here the
// first of two members of one name, written by an export before. "No" keeps it and names the
// member as not written, "Cancel" stops the export there; neither says the files were extracted.
TEST_F(ExportTest, ArchiveExportAsksBeforeReplacingAFileAnEarlierExportWrote) {
    struct Case {
        IFileCopyUi::Replace answer;
        int tagKept;  // of one.syx, after the second export
        std::string text;
    };
    const std::string out = destination.string();
    const std::string extracted = "\n\nThese files were extracted to " + out + ":\nc/two.syx";
    for (const Case& c :
         {Case{IFileCopyUi::Replace::Yes, 2, "Files successfully extracted to " + out},
          Case{IFileCopyUi::Replace::No, 1,
               "These files were not extracted to " + out +
                   ":\nb/one.syx (the file already there was kept)" + extracted},
          Case{IFileCopyUi::Replace::Cancel, 1,
               "These files were not extracted to " + out +
                   ":\nb/one.syx (the export was cancelled)\nc/two.syx (the export was "
                   "cancelled)"}}) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        fs::remove_all(destination);
        fs::create_directories(destination);
        OpenRar({{"a/one.syx", kA}, {"b/one.syx", kB}, {"c/two.syx", kC}});
        Mark({"a/one.syx", "b/one.syx"});
        copyUi = {};
        t_exportreport report = Export(destination);
        ASSERT_EQ(report.notWritten, std::vector<size_t>{1}) << report.text;
        EXPECT_TRUE(copyUi.asked.empty());

        // What the dialog does after a partial export: the marks not written stay, and the user
        // marks another before copying into the same folder again.
        doc.KeepOnlyMarksOf(report.notWritten);
        Mark({"c/two.syx"});
        copyUi.answers = {c.answer};
        report = Export(destination);

        EXPECT_EQ(copyUi.asked, std::vector<std::string>{(destination / "one.syx").string()});
        EXPECT_EQ(TagIn(ReadBack(destination / "one.syx")), c.tagKept);
        EXPECT_EQ(report.complete, c.answer == IFileCopyUi::Replace::Yes);
        EXPECT_EQ(report.text, c.text);
        EXPECT_EQ(fs::exists(destination / "two.syx"), c.answer != IFileCopyUi::Replace::Cancel);
        doc.ClearMarks();
    }
}

// A folder of the file's name is no file to replace: nothing is asked, and the write fails.
TEST_F(ExportTest, ArchiveExportAsksNothingForAFolderOfTheSameName) {
    fs::create_directories(destination / "p.syx");
    OpenZip({{"p.syx", kA}});
    Mark({"p.syx"});
    const t_exportreport report = Export(destination);
    EXPECT_TRUE(copyUi.asked.empty());
    EXPECT_FALSE(report.complete);
    EXPECT_TRUE(fs::is_directory(destination / "p.syx"));
}

TEST_F(ExportTest, ZipExtractionOfEveryMarkSaysSoWithTheFolder) {
    OpenZip({{"one/p.syx", kA}, {"q.syx", kB}});
    Mark({"q.syx", "one/p.syx", "q.syx"});

    const t_exportreport report = Export(destination);

    EXPECT_TRUE(report.complete);
    EXPECT_EQ(report.text, "Files successfully extracted to " + destination.string());
    EXPECT_EQ(ReadBack(destination / "p.syx"), kA);
    EXPECT_EQ(ReadBack(destination / "q.syx"), kB);
}

TEST_F(ExportTest, RarNamesLeadingOutsideTheFolderAreNotWritten) {
    OpenRar({{"../up.syx", kA},
             {"/abs.syx", kA},
             {"sub/..\\win.syx", kA},
             {"C:\\drive.syx", kA},
             {"sub/ok.syx", kB},
             {"..syx.syx", kC}});
    Mark({"up.syx", "abs.syx", "win.syx", "drive.syx", "ok.syx", "..syx.syx"});

    const t_exportreport report = Export(destination);

    EXPECT_EQ(Listing(destination), (std::set<std::string>{"ok.syx", "..syx.syx"}));
    EXPECT_EQ(TagIn(ReadBack(destination / "ok.syx")), 2);
    EXPECT_EQ(Listing(temp.path()), (std::set<std::string>{"source", "out"}));
    EXPECT_FALSE(report.complete);
    const std::string outside = " (its name leads outside the folder)";
    EXPECT_EQ(report.text, "These files were not extracted to " + destination.string() + ":\n" +
                               "../up.syx" + outside + "\n/abs.syx" + outside +
                               "\nsub/..\\win.syx" + outside + "\nC:\\drive.syx" + outside +
                               "\n\nThese files were extracted to " + destination.string() +
                               ":\nsub/ok.syx\n..syx.syx");
}

TEST_F(ExportTest, RarMembersOfOneNameAreBothKeptApartAndTheSecondReported) {
    OpenRar({{"p.syx", kA}, {"p.syx", kB}});
    doc.SendFirstItem();
    ASSERT_TRUE(doc.MarkCurrentItem());
    doc.SendNextItem();
    ASSERT_TRUE(doc.MarkCurrentItem());

    const t_exportreport report = Export(destination);

    EXPECT_EQ(TagIn(ReadBack(destination / "p.syx")), 1);
    EXPECT_EQ(report.text, "These files were not extracted to " + destination.string() +
                               ":\np.syx (same file name as p.syx)\n\nThese files were "
                               "extracted to " +
                               destination.string() + ":\np.syx");
}

TEST_F(ExportTest, NoCollectionExportsNothingAndSaysNothing) {
    const t_exportreport report = Export(destination);
    EXPECT_TRUE(report.complete);
    EXPECT_TRUE(report.text.empty());
    EXPECT_TRUE(Listing(destination).empty());
    EXPECT_TRUE(MarksListText(doc).empty());
}

// What a send makes of a RAR member (a preset aimed at the edit buffer, a bank whose rows were
// auditioned) is for sending only: the export writes the member as the archive holds it.
TEST_F(ExportTest, RarMembersAreWrittenAsArchivedWhateverTheirSendsMadeOfThem) {
    class RetargetingBanks : public IBankAuditionWindow {
      public:
        std::vector<t_bankrow> RunBankAudition(SyxImage& bank, int, IAuditionView&, bool,
                                               const std::string&) override {
            bank[7] = 0x7F;  // as an auditioned row is aimed at the edit buffer
            bank.push_back(0xF0);
            return {{"A001", ""}};
        }
    } banks;
    doc.SetBankAuditionWindow(&banks);
    std::vector<uint8_t> bank;
    for (uint8_t tag = 0; bank.size() < PRESET_LIMIT_II; ++tag) {
        const std::vector<uint8_t> preset = MakePreset(0x03, tag);
        bank.insert(bank.end(), preset.begin(), preset.end());
    }
    ASSERT_EQ(kA[6], 0x00) << "kept for a stored location";
    OpenRar({{"stored.syx", kA}, {"bank.syx", bank}});
    Mark({"stored.syx", "bank.syx"});
    doc.SendFirstItem();  // each sent once more, from what the first send left
    doc.SendNextItem();

    const t_exportreport report = Export(destination);

    EXPECT_TRUE(report.complete) << report.text;
    EXPECT_EQ(ReadBack(destination / "stored.syx"), kA);
    EXPECT_EQ(ReadBack(destination / "bank.syx"), bank);
}

// Archive members made on Windows name their folders with "\"; the file is named by what
// follows the last separator of either kind, in the folder chosen.
TEST_F(ExportTest, ArchiveMembersAreNamedByTheirLastPartAfterEitherSeparator) {
    OpenZip({{"win\\dir\\a.syx", kA}, {"unix/b.syx", kB}});
    Mark({"a.syx", "b.syx"});
    EXPECT_TRUE(Export(destination).complete);
    OpenRar({{"win\\c.syx", kC}});
    Mark({"c.syx"});
    EXPECT_TRUE(Export(destination).complete);

    EXPECT_EQ(Listing(destination), (std::set<std::string>{"a.syx", "b.syx", "c.syx"}));
    EXPECT_EQ(ReadBack(destination / "a.syx"), kA);
    EXPECT_EQ(Listing(temp.path()), (std::set<std::string>{"source", "out"}));
}

// Every kind of export shows its progress and stops where the user cancels: the files before
// stay whole, the others are named as not written, and so are the files written.
TEST_F(ExportTest, CancelledArchiveExportStopsAndNamesWhatWasAndWasNotWritten) {
    OpenZip({{"a.syx", kA}, {"b.syx", kB}, {"c.syx", kC}});
    Mark({"a.syx", "b.syx", "c.syx"});
    copyUi.cancelAt = 1;

    const t_exportreport report = Export(destination);

    EXPECT_EQ(copyUi.steps, (std::vector<size_t>{0, 1, 3}));
    EXPECT_EQ(Listing(destination), std::set<std::string>{"a.syx"});
    EXPECT_EQ(ReadBack(destination / "a.syx"), kA);
    EXPECT_FALSE(report.complete);
    EXPECT_TRUE(report.folderWritten);
    EXPECT_EQ(report.notWritten, (std::vector<size_t>{1, 2}));
    const std::string folder = destination.string();
    EXPECT_EQ(report.text, "These files were not extracted to " + folder +
                               ":\nb.syx (the export was cancelled)\nc.syx (the export was "
                               "cancelled)\n\nThese files were extracted to " +
                               folder + ":\na.syx");
}

// Files are written with the mode a copy gets: 0666 less the umask.
TEST_F(ExportTest, WrittenFilesGetTheModeOfACopy) {
    WriteFile(source / "a.syx", kA);
    ASSERT_TRUE(doc.OnOpenDocument(source.string()));
    Mark({"/a.syx"});
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
        const mode_t before = umask(mask);
        fs::remove(destination / "a.syx");
        const t_exportreport report = Export(destination);
        umask(before);
        ASSERT_TRUE(report.complete) << report.text;
        struct stat info {};
        ASSERT_EQ(stat((destination / "a.syx").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
    }
}
