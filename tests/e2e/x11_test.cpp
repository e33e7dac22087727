// The real window under X11: the program runs on a private Xvfb display against the device
// simulator, and keys are pressed with xdotool the way a user presses them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QSettings>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "AccessibilityBus.h"
#include "Arrivals.h"
#include "DialogUnits.h"
#include "FakeMidiBackend.h"
#include "LoopbackHttpServer.h"
#include "MainWindow.h"
#include "ProgramProcess.h"
#include "QtSettings.h"
#include "RarFixture.h"
#include "RealFixtures.h"
#include "ScriptedHttpClient.h"
#include "ScriptedPrompts.h"
#include "SentBytes.h"
#include "SimulatorProcess.h"
#include "SyxImages.h"
#include "ToneferryApp.h"
#include "X11Session.h"
#include "ZipFixture.h"
#include "sysex/Sysex.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SyxBytes = std::vector<uint8_t>;

namespace {

const SyxBytes kWhoAmI = {0xF0, 0x00, 0x01, 0x74, 0x7F, 0x00, 0x7A, 0xF7};
const SyxBytes kFollowUp03 = {0xF0, 0x00, 0x01, 0x74, 0x03, 0x08, 0x0E, 0xF7};
const SyxBytes kClosing03 = {0xF0, 0x00, 0x01, 0x74, 0x03, 0x42, 0x44, 0xF7};

SyxBytes Join(std::initializer_list<SyxBytes> parts) {
    SyxBytes all;
    for (const SyxBytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A preset image as the device receives it in its edit buffer.
SyxBytes ToEditBuffer(SyxBytes preset) {
    preset[6] = 0x7F;
    preset[7] = 0x00;
    preset[10] = SysexChecksum(preset.data(), 10);
    return preset;
}

// The presets of a bank, cut where its first six bytes occur again.
std::vector<SyxBytes> PresetsOf(const SyxBytes& bank) {
    std::vector<size_t> starts = {0};
    for (size_t at = 6; at + 6 <= bank.size(); ++at)
        if (std::equal(bank.begin(), bank.begin() + 6, bank.begin() + static_cast<long>(at)))
            starts.push_back(at);
    starts.push_back(bank.size());
    std::vector<SyxBytes> presets;
    for (size_t i = 0; i + 1 < starts.size(); ++i)
        presets.emplace_back(bank.begin() + static_cast<long>(starts[i]),
                             bank.begin() + static_cast<long>(starts[i + 1]));
    return presets;
}

// Where a control of the main window's form is, in pixels of the window's client area: the form
// is laid out in dialog units of its font (as the program measures it on the same display) and
// sits under the menu bar, which takes what the form leaves of the window's height.
std::optional<std::pair<int, int>> FormPoint(const std::string& display, const std::string& window,
                                             int xUnits, int yUnits) {
    const auto size = x11::WindowSize(display, window);
    if (!size)
        return std::nullopt;
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("DISPLAY", display.c_str(), 1);
    int argc = 1;
    char name[] = "x11_test";
    char* argv[] = {name, nullptr};
    const QGuiApplication application(argc, argv);
    const DialogUnits units(DialogFont());
    const int menuBar = size->second - units.Y(165);
    return std::make_pair(units.X(xUnits), menuBar + units.Y(yUnits));
}

SyxBytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A settings folder whose "Last Folder", the folder the marked-files dialog offers, is `folder`.
void WriteLastFolder(const fs::path& configHome, const fs::path& folder) {
    fs::create_directories(configHome / "Toneferry");
    std::ofstream(configHome / "Toneferry" / "Toneferry.conf")
        << "[General]\nLast%20Folder=" << folder.string() << "\n";
}

// True once no visible window has the title `title` (within `timeout`).
bool WaitForWindowGone(const std::string& display, const std::string& title,
                       std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!x11::WaitForWindow(display, title, 1ms))
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// Presses Escape on the window until no window titled `title` is left: a dialog that has just
// been mapped may not have its focus yet and let the first press go by, as a user would see and
// press again. True once it is gone.
bool CloseWithEscape(const std::string& display, const std::string& window,
                     const std::string& title) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!x11::PressKey(display, window, "Escape"))
            return false;
        if (WaitForWindowGone(display, title, 5s))
            return true;
    }
    return false;
}

constexpr const char* kMainTitle = "Toneferry 1.0.6";
constexpr const char* kMarksTitle = "Here are your marked presets/IRs";
constexpr const char* kBoxTitle = "Toneferry";

class X11Test : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
        ASSERT_TRUE(sim.Start()) << sim.Error();
    }

    // The handshake, then `presets` sent to the edit buffer, as the device must receive them.
    static std::vector<ExpectedSend> Sends(const std::vector<SyxBytes>& presets) {
        std::vector<ExpectedSend> sends = {PlainSend(kWhoAmI), PlainSend(kFollowUp03)};
        for (const SyxBytes& preset : presets)
            sends.push_back(ImageSend(ToEditBuffer(preset)));
        return sends;
    }
    // Whether the simulator has received Sends(presets) from the program, waiting until it has.
    ::testing::AssertionResult Arrived(const ProgramProcess& program,
                                       const std::vector<SyxBytes>& presets) {
        return ArrivesAsSent(sim, 0, Sends(presets), [&] { return program.Resends(); });
    }

    x11::XServer x;
    SimulatorProcess sim;
    TempFolder folder;
};

}  // namespace

TEST_F(X11Test, BankAuditionSendsEachPresetTheArrowKeysSelect) {
    const std::string path = real_fixtures::Path("V12_Bank_A.syx");
    if (path.empty())
        REAL_FIXTURES_MISSING();
    std::ifstream in(path, std::ios::binary);
    const SyxBytes bank{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::vector<SyxBytes> presets = PresetsOf(bank);
    ASSERT_EQ(presets.size(), 128u);
    WriteFile(folder / "bank.syx", bank);

    ProgramProcess program({(folder / "bank.syx").string()}, x.Display());
    ASSERT_TRUE(program.Started());
    const auto dialog = x11::WaitForWindow(x.Display(), "Bank file audition - bank.syx", 30s);
    ASSERT_TRUE(dialog) << "the bank audition did not appear";
    EXPECT_EQ(sim.RecordedSize(), kWhoAmI.size() + kFollowUp03.size()) << "nothing sent yet";

    // The first Down selects the first row, each further one the next.
    ASSERT_TRUE(x11::PressKey(x.Display(), *dialog, "Down"));
    ASSERT_TRUE(x11::PressKey(x.Display(), *dialog, "Down"));
    ASSERT_TRUE(x11::PressKey(x.Display(), *dialog, "Up"));
    // End selects the last row, whose preset is sent nowhere else here: it shows where what the
    // arrows sent ends.
    ASSERT_TRUE(x11::PressKey(x.Display(), *dialog, "End"));
    EXPECT_TRUE(ArrivedThroughMarker(sim, 0, Sends({presets[0], presets[1], presets[0]}),
                                     ToEditBuffer(presets[127]),
                                     [&] { return program.Resends(); }));

    // Closing the audition ends the send of the bank, which was given on the command line: the
    // program closes a second later and says goodbye to the device.
    ASSERT_TRUE(x11::PressKey(x.Display(), *dialog, "Escape"));
    EXPECT_EQ(program.WaitForExit(20s), 0);
    ASSERT_TRUE(sim.Stop());
    const SyxBytes all = sim.RecordedBytes();
    ASSERT_GE(all.size(), kClosing03.size());
    EXPECT_EQ(SyxBytes(all.end() - static_cast<long>(kClosing03.size()), all.end()), kClosing03);
}

namespace {

// How many visible windows have the title `title`.
size_t VisibleWindows(const std::string& display, const std::string& title) {
    const auto found =
        x11::Xdotool(display, {"search", "--onlyvisible", "--name", "^" + title + "$"});
    if (!found)
        return 0;  // xdotool fails when nothing matches
    return static_cast<size_t>(std::count(found->begin(), found->end(), '\n'));
}

// A preset followed by messages of another function after its closing one, up to a bank's size.
SyxBytes BankSizedRow(const SyxBytes& preset) {
    SyxBytes row = preset;
    while (row.size() < 8192) {
        SyxBytes message = {0xF0, 0x00, 0x01, 0x74, 0x03, 0x20};
        message.resize(998, 0x22);
        message.push_back(SysexChecksum(message.data(), message.size()));
        message.push_back(0xF7);
        row.insert(row.end(), message.begin(), message.end());
    }
    return row;
}

}  // namespace

// A file whose first preset is as large as a bank opens the audition with that preset as one
// row. Down sends the preset alone, through its closing message, to the edit buffer; no second
// audition opens over the first.
TEST_F(X11Test, ABankSizedRowIsSentAsOnePresetWithoutASecondAudition) {
    const SyxBytes huge = MakePreset(0x03, 1);
    const SyxBytes small = MakePreset(0x03, 2);
    WriteFile(folder / "huge.syx", Join({BankSizedRow(huge), small}));

    ProgramProcess program({(folder / "huge.syx").string()}, x.Display());
    ASSERT_TRUE(program.Started());
    const auto dialog = x11::WaitForWindow(x.Display(), "Bank file audition - huge.syx", 30s);
    ASSERT_TRUE(dialog) << "the bank audition did not appear";

    ASSERT_TRUE(x11::PressKey(x.Display(), *dialog, "Down"));
    EXPECT_TRUE(Arrived(program, {huge}));
    ASSERT_TRUE(x11::PressKey(x.Display(), *dialog, "Down"));
    ASSERT_TRUE(x11::PressKey(x.Display(), *dialog, "Up"));
    EXPECT_TRUE(Arrived(program, {huge, small, huge}));
    EXPECT_EQ(VisibleWindows(x.Display(), "Bank file audition - huge.syx"), 1u);

    // A preset went out: closing the audition ends the send, and the program closes.
    ASSERT_TRUE(x11::PressKey(x.Display(), *dialog, "Escape"));
    EXPECT_EQ(program.WaitForExit(20s), 0);
}

// Closed with no preset sent, the bank given on the command line was not sent: the program stays
// open (saying so in its status line) instead of closing as after a send.
TEST_F(X11Test, ABankClosedWithNoPresetSentKeepsTheProgramOpen) {
    const std::string path = real_fixtures::Path("V12_Bank_A.syx");
    if (path.empty())
        REAL_FIXTURES_MISSING();
    ProgramProcess program({path}, x.Display());
    ASSERT_TRUE(program.Started());
    const auto dialog =
        x11::WaitForWindow(x.Display(), "Bank file audition - afx2lg__V12_Bank_A.syx", 30s);
    ASSERT_TRUE(dialog) << "the bank audition did not appear";
    ASSERT_TRUE(x11::PressKey(x.Display(), *dialog, "Escape"));
    EXPECT_FALSE(program.WaitForExit(3s).has_value()) << "the program closed as after a send";
    EXPECT_TRUE(x11::WaitForWindow(x.Display(), "Toneferry 1.0.6", 5s));
    EXPECT_EQ(sim.RecordedSize(), kWhoAmI.size() + kFollowUp03.size()) << "nothing was sent";
}

TEST_F(X11Test, ArrowKeysStepThroughAZipWhateverHasTheFocus) {
    const std::vector<SyxBytes> presets = {MakePreset(0x03, 1), MakePreset(0x03, 2),
                                           MakePreset(0x03, 3)};
    fixture::WriteZip((folder / "set.zip").string(),
                      {{"a.syx", presets[0]}, {"b.syx", presets[1]}, {"c.syx", presets[2]}});

    ProgramProcess program({(folder / "set.zip").string()}, x.Display());
    ASSERT_TRUE(program.Started());
    const auto window = x11::WaitForWindow(x.Display(), "Toneferry 1.0.6", 30s);
    ASSERT_TRUE(window) << "the main window did not appear";

    // Tab moves the focus to the form's controls (a check box, a list) first: the arrows still
    // step through the collection.
    for (const char* key : {"Tab", "Tab", "Tab", "Right", "Right", "Left"})
        ASSERT_TRUE(x11::PressKey(x.Display(), *window, key)) << key;
    EXPECT_TRUE(Arrived(program, {presets[0], presets[1], presets[2], presets[1]}));
    EXPECT_FALSE(program.WaitForExit(1s).has_value()) << "an archive stays open";
}

// A solid RAR 4 archive as WinRAR flags one, whose members after the first libarchive cannot
// read: the program reads them through unar, and Right twice sends the third member to the
// device byte for byte.
TEST_F(X11Test, RightStepsToTheThirdMemberOfASolidRar4) {
    const std::vector<SyxBytes> presets = {MakePreset(0x03, 11), MakePreset(0x03, 12),
                                           MakePreset(0x03, 13)};
    WriteFile(folder / "solid.rar", fixture::BuildSolidRar4({{"a.syx", presets[0]},
                                                             {"notes.txt", {'x'}},
                                                             {"set/b.syx", presets[1]},
                                                             {"set/c.syx", presets[2]}}));

    ProgramProcess program({(folder / "solid.rar").string()}, x.Display());
    ASSERT_TRUE(program.Started());
    const auto window = x11::WaitForWindow(x.Display(), kMainTitle, 30s);
    ASSERT_TRUE(window) << "the main window did not appear";
    ASSERT_TRUE(Arrived(program, {presets[0]}));
    ASSERT_TRUE(x11::PressKey(x.Display(), *window, "Right"));
    ASSERT_TRUE(Arrived(program, {presets[0], presets[1]}));
    ASSERT_TRUE(x11::PressKey(x.Display(), *window, "Right"));
    EXPECT_TRUE(Arrived(program, {presets[0], presets[1], presets[2]}));
}

// The item list of a ZIP of three real presets, read over the accessibility bus as a screen
// reader reads it, names each preset by the name stored in its file, whatever the file is
// called. A click on the third row sends that preset byte for byte to the edit buffer, and Enter
// sends it again.
TEST_F(X11Test, ItemListNamesZippedPresetsOverTheAccessibilityBusAndEnterSendsTheRow) {
    struct Member {
        const char* fixture;
        const char* entry;
        const char* name;  // as the preset stores it
    };
    const Member members[] = {
        // The byte before the name is a letter here: it is not part of the name.
        {"p000446_VaiToLive.syx", "set/a.syx", "Vai To Live"},
        {"tone_match_preset.syx", "set/b.syx", "Bagpipe G# p cab ctl yek"},
        // Longer than 20 characters, and stored for a slot of its own.
        {"p000300_SAW21SomebodytoLove.syx", "set/c.syx", "SoloAWeek21: Somebody to Love"},
    };
    std::vector<SyxBytes> presets;
    std::vector<fixture::ZipMember> entries;
    std::vector<std::string> expected;
    for (const Member& member : members) {
        const std::string path = real_fixtures::Path(member.fixture);
        if (path.empty())
            REAL_FIXTURES_MISSING();
        presets.push_back(ReadAll(path));
        entries.push_back({member.entry, presets.back()});
        expected.push_back(member.name);
    }
    fixture::WriteZip((folder / "set.zip").string(), entries);

    int argc = 1;
    char name[] = "x11_test";
    char* argv[] = {name, nullptr};
    const QCoreApplication application(argc, argv);
    a11y::AccessibilityBus bus(x.Display());
    ASSERT_EQ(bus.Error(), "");
    // The program asks for the accessibility bus as it starts: the launcher must be there first.
    const auto address = bus.AccessibilityAddress(30s);
    ASSERT_TRUE(address) << "the accessibility bus gave no address";
    ProgramProcess program({(folder / "set.zip").string()}, x.Display(), {}, bus.Environment());
    ASSERT_TRUE(program.Started());
    const auto window = x11::WaitForWindow(x.Display(), kMainTitle, 30s);
    ASSERT_TRUE(window) << "the main window did not appear";
    // Opening the archive sends its first preset.
    EXPECT_TRUE(Arrived(program, {presets[0]}));
    ASSERT_TRUE(x11::PressKey(x.Display(), *window, "F9"));

    a11y::Reader reader(*address);
    ASSERT_TRUE(reader.Connected());

    // The program registers on the bus as it starts; its list is the table named "Items".
    auto isList = [](const QString& text) { return text == "Items"; };
    std::optional<a11y::Object> app;
    std::optional<a11y::Object> table;
    for (auto end = std::chrono::steady_clock::now() + 30s;
         !table && std::chrono::steady_clock::now() < end;) {
        for (const a11y::Object& candidate : reader.Applications()) {
            if (auto found = reader.Find(candidate, isList);
                found && reader.RowCount(*found) == 3) {
                app = candidate;
                table = found;
            }
        }
        if (!table)
            std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(table) << "no three-row table named \"Items\" on the accessibility bus";
    const int nameColumn = reader.ColumnNamed(*table, "Name");
    ASSERT_GE(nameColumn, 0) << "the list has no Name column";

    // Names are read apart from the window: they may show a moment after the rows.
    std::vector<std::string> shown;
    for (auto end = std::chrono::steady_clock::now() + 30s;
         shown != expected && std::chrono::steady_clock::now() < end;) {
        shown.clear();
        for (int row = 0; row < 3; ++row) {
            const auto cell = reader.Cell(*table, row, nameColumn);
            shown.push_back(cell ? reader.Name(*cell).toStdString() : "(no cell)");
        }
        if (shown != expected)
            std::this_thread::sleep_for(200ms);
    }
    ASSERT_EQ(shown, expected);

    // The third row, clicked where the bus says it is: that preset goes out; Enter sends it
    // again, and nothing else goes.
    const size_t before = sim.RecordedSize();
    const unsigned long resendsBefore = program.Resends();
    const auto cell = reader.Cell(*table, 2, nameColumn);
    ASSERT_TRUE(cell);
    const auto centre = reader.ScreenCentre(*cell);
    ASSERT_TRUE(centre) << "the third row has no place on the screen";
    ASSERT_TRUE(x11::Xdotool(x.Display(), {"mousemove", "--sync", std::to_string(centre->first),
                                           std::to_string(centre->second)}));
    ASSERT_TRUE(x11::Xdotool(x.Display(), {"click", "1"}));
    bool selected = false;
    for (auto end = std::chrono::steady_clock::now() + 10s;
         !selected && std::chrono::steady_clock::now() < end;)
        if (!(selected = reader.RowSelected(*table, 2)))
            std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(selected) << "the click did not select the third row";
    ASSERT_TRUE(x11::PressKey(x.Display(), *window, "Return"));

    // The status line names the item by its own name too.
    const QString status = QString::fromUtf8("File 3/3 \u00B7 " + expected[2]);
    auto isStatus = [&](const QString& text) { return text.contains(status); };
    std::optional<a11y::Object> line;
    for (auto end = std::chrono::steady_clock::now() + 10s;
         !line && std::chrono::steady_clock::now() < end;)
        if (!(line = reader.Find(*app, isStatus)))
            std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(line) << "no text on the bus holds \"" << status.toStdString() << "\"";
    // Left then goes to the second row, whose preset has not been sent yet: it shows where what
    // Enter sent ends.
    ASSERT_TRUE(x11::PressKey(x.Display(), *window, "Left"));
    EXPECT_TRUE(ArrivedThroughMarker(
        sim, before, {ImageSend(ToEditBuffer(presets[2])), ImageSend(ToEditBuffer(presets[2]))},
        ToEditBuffer(presets[1]), [&] { return program.Resends() - resendsBefore; }))
        << "sent by the click and again by Enter";
    EXPECT_FALSE(program.WaitForExit(1s).has_value()) << "an archive stays open";
}

// The AxeChange presets switch, clicked as a user clicks it, loads the listing from the site
// (its address from the settings file) and sends the first preset; Right downloads and sends
// the next one. Both arrive byte for byte in the edit buffer.
TEST_F(X11Test, AxeChangeSwitchAndRightSendTheDownloadedPresets) {
    LoopbackHttpServer site(TONEFERRY_HTTP_SERVER);
    ASSERT_TRUE(site.Running()) << "python3 did not start the server";
    const std::vector<SyxBytes> presets = {MakePreset(0x03, 11), MakePreset(0x03, 22)};
    site.Serve("/search-results.php?search=&fields=all&products=1&setups=0", ListingPage({11, 22}),
               200, LoopbackHttpServer::Length::None);
    site.Serve("/download.php?preset=11", presets[0]);
    site.Serve("/download.php?preset=22", presets[1]);
    TempFolder config;
    fs::create_directories(config.path() / "Toneferry");
    std::ofstream(config.path() / "Toneferry" / "Toneferry.conf")
        << "[General]\nAxeChangeHost=127.0.0.1:" << site.Port() << "\n";

    ProgramProcess program({}, x.Display(), config.path());
    ASSERT_TRUE(program.Started());
    const auto window = x11::WaitForWindow(x.Display(), "Toneferry 1.0.6", 30s);
    ASSERT_TRUE(window) << "the main window did not appear";
    // Switch 1019 takes (20, 7)-(137, 23) of the form; its label is clicked.
    const auto point = FormPoint(x.Display(), *window, 40, 15);
    ASSERT_TRUE(point);
    ASSERT_TRUE(x11::Click(x.Display(), *window, point->first, point->second));
    EXPECT_TRUE(Arrived(program, {presets[0]}));

    ASSERT_TRUE(x11::PressKey(x.Display(), *window, "Right"));
    EXPECT_TRUE(Arrived(program, {presets[0], presets[1]}));
}

// A folder that cannot be made (it would be under a file): the box names the marks, the program
// keeps running, the dialog stays with the marks, and after Esc the next close offers them again.
TEST_F(X11Test, ExportIntoAFolderThatCannotBeMadeKeepsTheProgramAndOffersTheMarksAgain) {
    fixture::WriteZip((folder / "set.zip").string(),
                      {{"a.syx", MakePreset(0x03, 1)}, {"b.syx", MakePreset(0x03, 2)}});
    WriteFile(folder / "plain", {1});
    TempFolder config;
    WriteLastFolder(config.path(), folder / "plain" / "below");

    ProgramProcess program({(folder / "set.zip").string()}, x.Display(), config.path());
    ASSERT_TRUE(program.Started());
    const auto window = x11::WaitForWindow(x.Display(), kMainTitle, 30s);
    ASSERT_TRUE(window) << "the main window did not appear";
    ASSERT_TRUE(Arrived(program, {MakePreset(0x03, 1)}));  // Mark is off until a send
    ASSERT_TRUE(x11::PressKey(x.Display(), *window, "space"));
    ASSERT_TRUE(x11::PressKey(x.Display(), *window, "space"));
    ASSERT_TRUE(x11::PressKey(x.Display(), *window, "Escape"));
    const auto dialog = x11::WaitForWindow(x.Display(), kMarksTitle, 30s);
    ASSERT_TRUE(dialog) << "the marks were not offered";

    ASSERT_TRUE(x11::PressKey(x.Display(), *dialog, "Return"));  // Copy, the default button
    const auto box = x11::WaitForWindow(x.Display(), kBoxTitle, 30s);
    ASSERT_TRUE(box) << "no box said how the export went";
    ASSERT_TRUE(x11::PressKey(x.Display(), *box, "Return"));
    ASSERT_TRUE(WaitForWindowGone(x.Display(), kBoxTitle, 10s));
    EXPECT_TRUE(x11::WaitForWindow(x.Display(), kMarksTitle, 1s)) << "the dialog went";
    EXPECT_FALSE(program.WaitForExit(1s).has_value()) << "the program ended";
    EXPECT_FALSE(fs::exists(folder / "plain" / "below"));

    ASSERT_TRUE(x11::PressKey(x.Display(), *dialog, "Escape"));
    ASSERT_TRUE(WaitForWindowGone(x.Display(), kMarksTitle, 10s));
    EXPECT_FALSE(program.WaitForExit(1s).has_value()) << "the program ended";
    ASSERT_TRUE(x11::PressKey(x.Display(), *window, "Escape"));
    EXPECT_TRUE(x11::WaitForWindow(x.Display(), kMarksTitle, 30s))
        << "the marks were not offered again";
}

// Two RAR members of one name marked and exported: the first is written and the second kept
// marked; exported again into the same folder, the second is not written over the first
// without the question, and Esc (Cancel) there keeps the first one's file.
TEST_F(X11Test, SecondExtractionIntoTheFolderAsksBeforeReplacing) {
    const SyxBytes first = MakePreset(0x03, 1);
    const SyxBytes second = MakePreset(0x03, 2);
    WriteFile(folder / "set.rar",
              fixture::BuildRar4({{"a/one.syx", first}, {"b/one.syx", second}}));
    const fs::path out = folder / "out";
    fs::create_directories(out);
    TempFolder config;
    WriteLastFolder(config.path(), out);

    ProgramProcess program({(folder / "set.rar").string()}, x.Display(), config.path());
    ASSERT_TRUE(program.Started());
    const auto window = x11::WaitForWindow(x.Display(), kMainTitle, 30s);
    ASSERT_TRUE(window) << "the main window did not appear";
    ASSERT_TRUE(Arrived(program, {first}));  // Mark is off until a send
    ASSERT_TRUE(x11::PressKey(x.Display(), *window, "space"));
    ASSERT_TRUE(Arrived(program, {first, second}));
    ASSERT_TRUE(x11::PressKey(x.Display(), *window, "space"));
    ASSERT_TRUE(x11::PressKey(x.Display(), *window, "Escape"));
    const auto dialog = x11::WaitForWindow(x.Display(), kMarksTitle, 30s);
    ASSERT_TRUE(dialog) << "the marks were not offered";

    ASSERT_TRUE(x11::PressKey(x.Display(), *dialog, "Return"));  // Copy
    auto box = x11::WaitForWindow(x.Display(), kBoxTitle, 30s);
    ASSERT_TRUE(box) << "no box said how the export went";
    ASSERT_TRUE(x11::PressKey(x.Display(), *box, "Return"));
    ASSERT_TRUE(WaitForWindowGone(x.Display(), kBoxTitle, 10s));
    EXPECT_EQ(ReadAll(out / "one.syx"), first);

    ASSERT_TRUE(x11::PressKey(x.Display(), *dialog, "Return"));  // Copy again, same folder
    const auto question = x11::WaitForWindow(x.Display(), "Confirm File Replace", 30s);
    ASSERT_TRUE(question) << "the file was not asked about";
    ASSERT_TRUE(x11::PressKey(x.Display(), *question, "Escape"));  // Cancel
    box = x11::WaitForWindow(x.Display(), kBoxTitle, 30s);
    ASSERT_TRUE(box) << "no box said how the export went";
    ASSERT_TRUE(x11::PressKey(x.Display(), *box, "Return"));
    ASSERT_TRUE(WaitForWindowGone(x.Display(), kBoxTitle, 10s));
    EXPECT_EQ(ReadAll(out / "one.syx"), first);
    EXPECT_TRUE(x11::WaitForWindow(x.Display(), kMarksTitle, 1s)) << "the dialog went";
    EXPECT_FALSE(program.WaitForExit(1s).has_value()) << "the program ended";
}

// Under a stacking window manager the question before a file is replaced and the closing box
// come up above the marked-files dialog, which is kept on top, so they can be answered.
TEST_F(X11Test, ExportQuestionsComeUpAboveTheDialogUnderAStackingWindowManager) {
    x11::WindowManager manager(x.Display());
    ASSERT_TRUE(manager.Started()) << "openbox did not start";
    const auto managed = [&] {
        const auto check = x11::RunOn(x.Display(), {"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
        return check && check->find("window id") != std::string::npos;
    };
    for (int i = 0; i < 100 && !managed(); ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(managed()) << "openbox does not manage the display";
    const SyxBytes preset = MakePreset(0x03, 1);
    WriteFile(folder / "source" / "p.syx", preset);
    WriteFile(folder / "out" / "p.syx", {0x55});
    TempFolder config;
    WriteLastFolder(config.path(), folder / "out");

    ProgramProcess program({(folder / "source").string()}, x.Display(), config.path());
    ASSERT_TRUE(program.Started());
    const auto window = x11::WaitForWindow(x.Display(), kMainTitle, 30s);
    ASSERT_TRUE(window) << "the main window did not appear";
    // The folder stays open: once its file is sent (Mark is off until then), Space marks it and
    // Esc closes, which offers the mark.
    ASSERT_TRUE(Arrived(program, {preset}));
    ASSERT_TRUE(x11::PressKey(x.Display(), *window, "space"));
    ASSERT_TRUE(x11::PressKey(x.Display(), *window, "Escape"));
    const auto dialog = x11::WaitForWindow(x.Display(), kMarksTitle, 30s);
    ASSERT_TRUE(dialog) << "the marks were not offered";

    ASSERT_TRUE(x11::PressKey(x.Display(), *dialog, "Return"));
    const auto question = x11::WaitForWindow(x.Display(), "Confirm File Replace", 30s);
    ASSERT_TRUE(question) << "no question before the file was replaced";
    EXPECT_TRUE(x11::StackedAbove(x.Display(), *question, *dialog));
    ASSERT_TRUE(x11::PressKey(x.Display(), *question, "Return"));  // Yes
    const auto box = x11::WaitForWindow(x.Display(), kBoxTitle, 30s);
    ASSERT_TRUE(box) << "no box said how the copy went";
    EXPECT_TRUE(x11::StackedAbove(x.Display(), *box, *dialog));
    ASSERT_TRUE(x11::PressKey(x.Display(), *box, "Return"));

    EXPECT_EQ(program.WaitForExit(20s), 0);
    EXPECT_EQ(ReadAll(folder / "out" / "p.syx"), preset);
}

// The program on an XL: a RAR's II IR goes to the scratchpad in the XL's layout, and a preset
// kept for a stored location goes to the edit buffer; both are marked and exported, and the
// files are the members byte for byte.
class X11XlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
        ASSERT_TRUE(sim.Start()) << sim.Error();
    }

    x11::XServer x;
    SimulatorProcess sim{SimulatorProcess::Options{.model = 0x06}};
    TempFolder folder;
};

TEST_F(X11XlTest, RarMarksAuditionedOnAnXlExportAsTheArchiveHoldsThem) {
    const std::string irPath = real_fixtures::Path("FreakIR.syx");
    const std::string presetPath = real_fixtures::Path("p002547_PRSCleanwSauce.syx");
    if (irPath.empty() || presetPath.empty())
        REAL_FIXTURES_MISSING();
    const SyxBytes ir = ReadAll(irPath);
    // An XL preset as a backup keeps it: aimed at its stored location, preset 33.
    SyxBytes preset = ReadAll(presetPath);
    ASSERT_EQ(SyxBytes(preset.begin() + 4, preset.begin() + 8), (SyxBytes{0x06, 0x77, 0x7F, 0x00}));
    preset[6] = 0x00;
    preset[7] = 0x21;
    preset[10] = SysexChecksum(preset.data(), 10);
    WriteFile(folder / "set.rar",
              fixture::BuildRar4({{"cabs/FreakIR.syx", ir}, {"presets/stored.syx", preset}}));
    const fs::path out = folder / "out";
    fs::create_directories(out);
    TempFolder config;
    WriteLastFolder(config.path(), out);

    ProgramProcess program({(folder / "set.rar").string()}, x.Display(), config.path());
    ASSERT_TRUE(program.Started());
    const auto window = x11::WaitForWindow(x.Display(), kMainTitle, 30s);
    ASSERT_TRUE(window) << "the main window did not appear";
    // Space marks the IR and sends the preset; Space marks the preset and loops to the IR. Each
    // key waits for the send before it, as Mark is off until an item has been sent.
    std::vector<ExpectedSend> sends = {PlainSend(kWhoAmI), PlainSend(BuildHandshakeFollowup(0x06))};
    const auto arrived = [&](const SyxBytes& image) {
        for (ExpectedSend& send : AsSentSends(image, 0x06))
            sends.push_back(std::move(send));
        return ArrivesAsSent(sim, 0, sends, [&] { return program.Resends(); });
    };
    ASSERT_TRUE(arrived(ir));
    ASSERT_TRUE(x11::PressKey(x.Display(), *window, "space"));
    ASSERT_TRUE(arrived(preset));
    ASSERT_TRUE(x11::PressKey(x.Display(), *window, "space"));
    const SyxBytes xlIrHeader = {0xF0, 0x00, 0x01, 0x74, 0x06, 0x7A, 0x04, 0x00};
    const SyxBytes editBufferPreset = {0xF0, 0x00, 0x01, 0x74, 0x06, 0x77, 0x7F, 0x00};
    const auto received = [&](const SyxBytes& part) {
        const SyxBytes all = sim.RecordedBytes();
        return std::search(all.begin(), all.end(), part.begin(), part.end()) != all.end();
    };
    EXPECT_TRUE(arrived(ir));
    EXPECT_TRUE(received(xlIrHeader)) << "the IR did not reach the XL's scratchpad";
    EXPECT_TRUE(received(editBufferPreset)) << "the preset did not reach the edit buffer";

    ASSERT_TRUE(x11::PressKey(x.Display(), *window, "Escape"));
    const auto dialog = x11::WaitForWindow(x.Display(), kMarksTitle, 30s);
    ASSERT_TRUE(dialog) << "the marks were not offered";
    ASSERT_TRUE(x11::PressKey(x.Display(), *dialog, "Return"));
    const auto box = x11::WaitForWindow(x.Display(), kBoxTitle, 30s);
    ASSERT_TRUE(box) << "no box said how the export went";
    ASSERT_TRUE(x11::PressKey(x.Display(), *box, "Return"));
    EXPECT_EQ(program.WaitForExit(20s), 0);

    EXPECT_EQ(ReadAll(out / "FreakIR.syx"), ir);
    EXPECT_EQ(ReadAll(out / "stored.syx"), preset);
}

// A listing that never ends (a little more every 50 ms, so that no limit of the request is
// reached for minutes) is given up by Esc: the server sees the program go, no box appears, and
// the window answers keys again, so the next Esc closes the program.
TEST_F(X11Test, EscGivesUpAnEndlessListingAndTheWindowAnswersAgain) {
    LoopbackHttpServer site(TONEFERRY_HTTP_SERVER);
    ASSERT_TRUE(site.Running()) << "python3 did not start the server";
    const std::string listing = "/search-results.php?search=&fields=all&products=1&setups=0";
    site.Endless(listing, 1024, 0.05);
    TempFolder config;
    fs::create_directories(config.path() / "Toneferry");
    std::ofstream(config.path() / "Toneferry" / "Toneferry.conf")
        << "[General]\nAxeChangeHost=127.0.0.1:" << site.Port() << "\n";

    ProgramProcess program({}, x.Display(), config.path());
    ASSERT_TRUE(program.Started());
    const auto window = x11::WaitForWindow(x.Display(), "Toneferry 1.0.6", 30s);
    ASSERT_TRUE(window) << "the main window did not appear";
    const auto point = FormPoint(x.Display(), *window, 40, 15);
    ASSERT_TRUE(point);
    ASSERT_TRUE(x11::Click(x.Display(), *window, point->first, point->second));

    auto seen = [&](const std::string& line) {
        const std::vector<std::string> requests = site.Requests();
        return std::find(requests.begin(), requests.end(), line) != requests.end();
    };
    auto waitFor = [&](const std::string& line) {
        for (auto end = std::chrono::steady_clock::now() + 30s;
             !seen(line) && std::chrono::steady_clock::now() < end;)
            std::this_thread::sleep_for(50ms);
        return seen(line);
    };
    ASSERT_TRUE(waitFor("GET " + listing + " HTTP/1.1")) << "the listing was not asked for";
    std::this_thread::sleep_for(1s);  // the listing is coming in
    EXPECT_FALSE(seen("ENDED " + listing));

    ASSERT_TRUE(x11::PressKey(x.Display(), *window, "Escape"));
    EXPECT_TRUE(waitFor("ENDED " + listing)) << "the listing went on";
    ASSERT_TRUE(x11::PressKey(x.Display(), *window, "Escape"));
    EXPECT_EQ(program.WaitForExit(20s), 0) << "the window did not close on Esc";
}

// The File menu's keys open their dialogs, in the real window.
TEST_F(X11Test, ControlOAndControlShiftOOpenTheirDialogs) {
    ProgramProcess program({}, x.Display());
    ASSERT_TRUE(program.Started());
    const auto window = x11::WaitForWindow(x.Display(), "Toneferry 1.0.6", 30s);
    ASSERT_TRUE(window) << "the main window did not appear";

    ASSERT_TRUE(x11::PressKey(x.Display(), *window, "ctrl+o"));
    const auto file = x11::WaitForWindow(x.Display(), "Open File or Archive", 30s);
    ASSERT_TRUE(file) << "Ctrl+O opened no dialog";
    // The dialogs are modal: the next key reaches the main window only once this one is gone.
    ASSERT_TRUE(CloseWithEscape(x.Display(), *file, "Open File or Archive"));

    ASSERT_TRUE(x11::PressKey(x.Display(), *window, "ctrl+shift+o"));
    const auto folderDialog = x11::WaitForWindow(x.Display(), "Open Folder", 30s);
    ASSERT_TRUE(folderDialog) << "Ctrl+Shift+O opened no dialog";
    ASSERT_TRUE(CloseWithEscape(x.Display(), *folderDialog, "Open Folder"));
    EXPECT_FALSE(program.WaitForExit(1s).has_value());
}

// A folder given on the command line stays open, and Right steps through it in name order
// (letter case aside, subfolders where their names fall).
TEST_F(X11Test, FolderStaysOpenAndRightStepsInNameOrder) {
    const std::vector<SyxBytes> presets = {MakePreset(0x03, 1), MakePreset(0x03, 2),
                                           MakePreset(0x03, 3)};
    WriteFile(folder / "set" / "C.syx", presets[2]);
    WriteFile(folder / "set" / "b.syx", presets[1]);
    WriteFile(folder / "set" / "A" / "one.SYX", presets[0]);

    ProgramProcess program({(folder / "set").string()}, x.Display());
    ASSERT_TRUE(program.Started());
    const auto window = x11::WaitForWindow(x.Display(), "Toneferry 1.0.6", 30s);
    ASSERT_TRUE(window) << "the main window did not appear";
    EXPECT_TRUE(Arrived(program, {presets[0]}));
    EXPECT_FALSE(program.WaitForExit(2s).has_value()) << "the folder stays open";

    for (const char* key : {"Right", "Right"})
        ASSERT_TRUE(x11::PressKey(x.Display(), *window, key)) << key;
    EXPECT_TRUE(Arrived(program, {presets[0], presets[1], presets[2]}));
}

// Right held down steps on by the key's auto-repeat; once it is released, at most the send
// under way when it was released and one more arrive.
TEST_F(X11Test, HeldRightStopsWithinOneSendOfTheRelease) {
    // Three presets in turn, so that a step back shows in what arrives.
    const std::vector<SyxBytes> presets = {MakePreset(0x03, 1), MakePreset(0x03, 2),
                                           MakePreset(0x03, 3)};
    for (int i = 0; i < 400; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "p%03d.syx", i);
        WriteFile(folder / "many" / name, presets[static_cast<size_t>(i) % 3]);
    }
    ProgramProcess program({(folder / "many").string()}, x.Display());
    ASSERT_TRUE(program.Started());
    const auto window = x11::WaitForWindow(x.Display(), "Toneferry 1.0.6", 30s);
    ASSERT_TRUE(window) << "the main window did not appear";
    ASSERT_TRUE(Arrived(program, {presets[0]}));
    // The items sent so far, by their preset; what a late cycle made the program send twice, or
    // left in part before it sent it again, counts once.
    auto sent = [&] {
        const SyxBytes all = sim.RecordedBytesFrom(kWhoAmI.size() + kFollowUp03.size());
        std::vector<size_t> items;
        for (auto at = all.begin(); at != all.end();) {
            auto next = all.end();
            size_t which = 0;
            for (size_t p = 0; p < presets.size(); ++p) {
                const SyxBytes sentPreset = ToEditBuffer(presets[p]);
                const auto found = std::search(at, all.end(), sentPreset.begin(), sentPreset.end());
                if (found < next) {
                    next = found;
                    which = p;
                }
            }
            if (next == all.end())
                break;
            if (items.empty() || items.back() != which)
                items.push_back(which);
            at = next + static_cast<long>(presets[which].size());
        }
        return items;
    };

    ASSERT_TRUE(x11::Xdotool(x.Display(), {"windowfocus", "--sync", *window}).has_value());
    ASSERT_TRUE(x11::Xdotool(x.Display(), {"keydown", "Right"}).has_value());
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(x11::Xdotool(x.Display(), {"keyup", "Right"}).has_value());
    const size_t atRelease = sent().size();
    if (atRelease < 4)
        GTEST_SKIP() << "this X server does not repeat a held key";
    // Left, pressed after the release, steps back: the first step back in what arrives is its
    // send, and everything stepping sent after the release came before it.
    ASSERT_TRUE(x11::PressKey(x.Display(), *window, "Left"));
    std::vector<size_t> items;
    size_t back = 0;
    for (const auto end = std::chrono::steady_clock::now() + SIMULATOR_WAIT;
         back == 0 && std::chrono::steady_clock::now() < end;) {
        items = sent();
        for (size_t i = 1; i < items.size() && back == 0; ++i)
            if (items[i] == (items[i - 1] + 2) % 3)
                back = i;
        if (back == 0)
            std::this_thread::sleep_for(20ms);
    }
    ASSERT_GT(back, 0u) << "Left sent nothing";
    EXPECT_LE(back, atRelease + 2) << "stepping went on after the key was released";
    EXPECT_FALSE(program.WaitForExit(1s).has_value());
}

// The longest failure text there is (a mode line, a path of several hundred characters, the
// longest reason) stays whole inside the status line of a window on a real X server under
// Openbox, at the desktop's font and at a 16-point one, whether or not the path's folder names
// hold spaces: the path is shortened in its middle as a whole, the reason never.
TEST_F(X11Test, LongestFailureTextFitsTheStatusLine) {
    x11::WindowManager manager(x.Display());
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("DISPLAY", x.Display().c_str(), 1);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(folder.path().string()));
    int argc = 1;
    char name[] = "x11_test";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    const QFont desktop = QApplication::font();

    std::string word = "/home/someone/Music/Axe-Fx";
    while (word.size() < 400)
        word += "/Presets-and-IRs-collected-over-the-years";
    word += "/The last preset of the collection.syx";
    std::string spaced = "/home/someone/My Music/Axe Fx II";
    while (spaced.size() < 400)
        spaced += "/Presets and IRs collected over the years";
    spaced += "/The last preset of the collection.syx";
    const std::string reason =
        "The AxeFX is no longer connected: nothing links the program to its MIDI port \"AXE-FX "
        "II XL MIDI Out 1:0 (capture)\". The file did not arrive whole.";

    for (const std::string& path : {word, spaced})
        for (int points : {0, 16}) {
            const std::string text =
                "Folder Mode - File 2999/3000 - 1234 file(s) marked\n"
                "Error sending file " +
                path + "\n" + reason;
            QFont font = desktop;
            if (points > 0)
                font.setPointSize(points);
            QApplication::setFont(font);
            FakeMidiBackend::State midi;
            ScriptedPrompts prompts;
            CDeviceLink link(std::make_unique<FakeMidiBackend>(midi), prompts);
            ASSERT_TRUE(ConnectFakeDevice(link, midi, 0x03));
            CToneferryDoc doc(link, prompts);
            CDocumentManager documents(doc);
            QtSettings settings;
            MainWindow window(documents, link, settings);
            window.show();
            window.SetStatusText(text);
            QCoreApplication::processEvents();

            auto* label = window.findChild<QLabel*>("1001");
            ASSERT_TRUE(label);
            const QString shown = label->text();
            const std::string where = std::to_string(points) + " pt, " + path.substr(0, 20);
            EXPECT_TRUE(shown.contains(QString::fromStdString(reason))) << where;
            EXPECT_TRUE(shown.contains("collection.syx")) << where;
            const QRect room = label->contentsRect();
            const QRect used = label->fontMetrics().boundingRect(
                room, Qt::TextWordWrap | label->alignment(), shown);
            EXPECT_TRUE(room.contains(used))
                << where << ": " << used.width() << "x" << used.height() << " in " << room.width()
                << "x" << room.height();
            EXPECT_EQ(label->toolTip().toStdString(), text);
        }
    QApplication::setFont(desktop);
}

// ---------------------------------------------------------------------------------------------
// One owner of the audition, in the real window

namespace {

// The program's window read over the accessibility bus, as a screen reader reads it: its texts
// found by what they say, and its controls clicked where the bus says they are. The program must
// be started with Environment().
class ScreenReader {
  public:
    explicit ScreenReader(const std::string& display) : m_display(display), m_bus(display) {}

    // Empty once the bus runs and gives its address.
    std::string Start() {
        if (!m_bus.Error().empty())
            return m_bus.Error();
        // The program asks for the accessibility bus as it starts: the launcher must be there.
        m_address = m_bus.AccessibilityAddress(30s);
        return m_address ? std::string() : "the accessibility bus gave no address";
    }
    std::vector<std::string> Environment() const { return m_bus.Environment(); }

    // The first object of the program whose name `matches`, once there is one (within 30 s).
    std::optional<a11y::Object> WaitFor(const std::function<bool(const QString&)>& matches) {
        a11y::Reader reader(*m_address);
        for (auto end = std::chrono::steady_clock::now() + 30s;
             std::chrono::steady_clock::now() < end;) {
            for (const a11y::Object& app : reader.Applications())
                if (auto found = reader.Find(app, matches))
                    return found;
            std::this_thread::sleep_for(200ms);
        }
        return std::nullopt;
    }
    QString NameOf(const a11y::Object& object) { return a11y::Reader(*m_address).Name(object); }
    std::optional<std::array<int, 4>> ExtentsOf(const a11y::Object& object) {
        return a11y::Reader(*m_address).Extents(object);
    }
    // The name of the control that has the keyboard focus in the program (a drop-down list's is
    // its current entry); none when nothing has.
    std::optional<QString> FocusedName() {
        a11y::Reader reader(*m_address);
        for (const a11y::Object& app : reader.Applications())
            if (auto focused = reader.FindFocused(app))
                return reader.Name(focused->front());
        return std::nullopt;
    }
    // Clicks the middle of `object`, as a user would.
    bool Click(const a11y::Object& object) {
        a11y::Reader reader(*m_address);
        const auto centre = reader.ScreenCentre(object);
        return centre &&
               x11::Xdotool(m_display, {"mousemove", "--sync", std::to_string(centre->first),
                                        std::to_string(centre->second)}) &&
               x11::Xdotool(m_display, {"click", "1"});
    }

  private:
    // The bus is spoken to through Qt, which needs an application: the reader holds its own.
    int m_argc = 1;
    char m_name[9] = "x11_test";
    char* m_argv[2] = {m_name, nullptr};
    QCoreApplication m_application{m_argc, m_argv};
    std::string m_display;
    a11y::AccessibilityBus m_bus;
    std::optional<QString> m_address;
};

std::function<bool(const QString&)> Says(const QString& text) {
    return [text](const QString& name) { return name == text; };
}
std::function<bool(const QString&)> Holds(const QString& text) {
    return [text](const QString& name) { return name.contains(text); };
}

// How many presets of model 03 a recording holds: each begins with its header message.
size_t PresetHeaders(const SyxBytes& recorded) {
    const SyxBytes header = {0xF0, 0x00, 0x01, 0x74, 0x03, 0x77};
    size_t count = 0;
    for (auto at = recorded.begin();
         (at = std::search(at, recorded.end(), header.begin(), header.end())) != recorded.end();
         ++at)
        ++count;
    return count;
}

}  // namespace

// The item list shown over a folder, and the AxeChange presets switch clicked while nothing
// answers at the site's address: the window repaints the folder's rows while the listing is asked
// for and behind the box that says it could not be had. The program goes on as at start, and
// closes normally.
TEST_F(X11Test, AxeChangeSwitchOverTheShownListWhenTheSiteCannotBeReached) {
    const SyxBytes preset = MakePreset(0x03, 1);
    WriteFile(folder / "set" / "a.syx", preset);
    WriteFile(folder / "set" / "b.syx", MakePreset(0x03, 2));
    TempFolder config;
    fs::create_directories(config.path() / "Toneferry");
    // Nothing listens on the discard port of the loopback interface.
    std::ofstream(config.path() / "Toneferry" / "Toneferry.conf")
        << "[General]\nItemList=1\nAxeChangeHost=127.0.0.1:9\n";

    ScreenReader screen(x.Display());
    ASSERT_EQ(screen.Start(), "");
    ProgramProcess program({(folder / "set").string()}, x.Display(), config.path(),
                           screen.Environment());
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(x11::WaitForWindow(x.Display(), kMainTitle, 30s));
    ASSERT_TRUE(Arrived(program, {preset}));
    const auto axeSwitch = screen.WaitFor(Says("Navigate in AxeChange presets"));
    ASSERT_TRUE(axeSwitch);
    ASSERT_TRUE(screen.Click(*axeSwitch));

    const auto box = x11::WaitForWindow(x.Display(), kBoxTitle, 60s);
    ASSERT_TRUE(box) << "no box said the listing could not be had";
    ASSERT_TRUE(x11::PressKey(x.Display(), *box, "Return"));
    EXPECT_TRUE(screen.WaitFor(Holds("Double-click on a .syx file")))
        << "the window is not as at start";
    ASSERT_TRUE(
        x11::PressKey(x.Display(), *x11::WaitForWindow(x.Display(), kMainTitle, 5s), "Escape"));
    EXPECT_EQ(program.WaitForExit(20s), 0);
}

// Down held in the bank audition steps by the key's auto-repeat; once it is released, at most the
// send under way and one more arrive, and Esc closes the audition at once. The program, given
// the bank on its command line, then closes and says goodbye to the device: everything that
// arrived before that goodbye is all that was sent.
TEST_F(X11Test, HeldDownInTheBankAuditionStopsWithinOneSendOfTheRelease) {
    const std::string path = real_fixtures::Path("V12_Bank_A.syx");
    if (path.empty())
        REAL_FIXTURES_MISSING();
    ProgramProcess program({path}, x.Display());
    ASSERT_TRUE(program.Started());
    const auto dialog =
        x11::WaitForWindow(x.Display(), "Bank file audition - afx2lg__V12_Bank_A.syx", 30s);
    ASSERT_TRUE(dialog) << "the bank audition did not appear";

    ASSERT_TRUE(x11::Xdotool(x.Display(), {"windowfocus", "--sync", *dialog}).has_value());
    ASSERT_TRUE(x11::Xdotool(x.Display(), {"keydown", "Down"}).has_value());
    std::this_thread::sleep_for(2s);  // the key is held this long
    ASSERT_TRUE(x11::Xdotool(x.Display(), {"keyup", "Down"}).has_value());
    const size_t atRelease = PresetHeaders(sim.RecordedBytes());
    if (atRelease < 4)
        GTEST_SKIP() << "this X server does not repeat a held key";
    ASSERT_TRUE(x11::PressKey(x.Display(), *dialog, "Escape"));
    EXPECT_TRUE(WaitForWindowGone(x.Display(), "Bank file audition - afx2lg__V12_Bank_A.syx", 10s));

    EXPECT_EQ(program.WaitForExit(30s), 0);
    ASSERT_TRUE(sim.Stop());
    const SyxBytes all = sim.RecordedBytes();
    ASSERT_GE(all.size(), kClosing03.size());
    EXPECT_EQ(SyxBytes(all.end() - static_cast<long>(kClosing03.size()), all.end()), kClosing03);
    // A preset the program sent a second time after a late cycle (it says so) counts once more.
    EXPECT_LE(PresetHeaders(all), atRelease + 2 + program.Resends())
        << "stepping went on after the key was released";
}

// Started with a folder, then one file opened from the File menu: the file is sent and the
// program stays. Closing a second after a send belongs to a single file given on the command
// line only.
TEST_F(X11Test, AFileOpenedFromTheMenuAfterAFolderKeepsTheProgramOpen) {
    const SyxBytes first = MakePreset(0x03, 1);
    const SyxBytes lone = MakePreset(0x03, 9);
    WriteFile(folder / "set" / "a.syx", first);
    WriteFile(folder / "lone.syx", lone);
    ProgramProcess program({(folder / "set").string()}, x.Display());
    ASSERT_TRUE(program.Started());
    const auto window = x11::WaitForWindow(x.Display(), kMainTitle, 30s);
    ASSERT_TRUE(window) << "the main window did not appear";
    ASSERT_TRUE(Arrived(program, {first}));

    ASSERT_TRUE(x11::PressKey(x.Display(), *window, "ctrl+o"));
    const auto dialog = x11::WaitForWindow(x.Display(), "Open File or Archive", 30s);
    ASSERT_TRUE(dialog) << "Ctrl+O opened no dialog";
    ASSERT_TRUE(x11::Xdotool(x.Display(), {"windowfocus", "--sync", *dialog}).has_value());
    ASSERT_TRUE(x11::Xdotool(x.Display(), {"type", (folder / "lone.syx").string()}).has_value());
    ASSERT_TRUE(x11::Xdotool(x.Display(), {"key", "Return"}).has_value());
    EXPECT_TRUE(Arrived(program, {first, lone}));
    // The program's own close would come a second after that send: three seconds leave it room
    // on a busy machine.
    EXPECT_FALSE(program.WaitForExit(3s).has_value()) << "the program closed after the send";
}

// "Hide names during auditions" ticked: a refused item's error line names no file, the line
// read as a screen reader reads it.
TEST_F(X11Test, HiddenNamesShowInNoErrorLine) {
    const SyxBytes good = MakePreset(0x03, 1);
    SyxBytes damaged = MakePreset(0x03, 2);
    damaged[10] ^= 0x01;  // the header's checksum
    WriteFile(folder / "set" / "a.syx", good);
    WriteFile(folder / "set" / "secret-name.syx", damaged);

    ScreenReader screen(x.Display());
    ASSERT_EQ(screen.Start(), "");
    ProgramProcess program({(folder / "set").string()}, x.Display(), {}, screen.Environment());
    ASSERT_TRUE(program.Started());
    const auto window = x11::WaitForWindow(x.Display(), kMainTitle, 30s);
    ASSERT_TRUE(window) << "the main window did not appear";
    ASSERT_TRUE(Arrived(program, {good}));
    const auto hide = screen.WaitFor(Says("Hide names during auditions"));
    ASSERT_TRUE(hide);
    ASSERT_TRUE(screen.Click(*hide));
    ASSERT_TRUE(x11::PressKey(x.Display(), *window, "Right"));

    const auto line = screen.WaitFor(Holds("Error sending file"));
    ASSERT_TRUE(line) << "no error line on the bus";
    const std::string text = screen.NameOf(*line).toStdString();
    EXPECT_NE(text.find("Error sending file <hidden name>\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("secret-name"), std::string::npos) << text;
    EXPECT_EQ(text.find((folder / "set").string()), std::string::npos) << text;
}

// The program killed (SIGKILL) right after a mark: started again on the same folder, it first
// sends the item that was current, and the mark is back, so Esc offers it.
TEST_F(X11Test, AKilledAuditionGoesOnWhereItWasWithItsMark) {
    const std::vector<SyxBytes> presets = {MakePreset(0x03, 1), MakePreset(0x03, 2),
                                           MakePreset(0x03, 3)};
    for (size_t i = 0; i < presets.size(); ++i)
        WriteFile(folder / "set" / ("p" + std::to_string(i + 1) + ".syx"), presets[i]);
    TempFolder state;
    const std::vector<std::string> environment = {"XDG_STATE_HOME=" + state.path().string()};
    {
        ProgramProcess program({(folder / "set").string()}, x.Display(), {}, environment);
        ASSERT_TRUE(program.Started());
        const auto window = x11::WaitForWindow(x.Display(), kMainTitle, 30s);
        ASSERT_TRUE(window) << "the main window did not appear";
        ASSERT_TRUE(Arrived(program, {presets[0]}));
        ASSERT_TRUE(x11::PressKey(x.Display(), *window, "Right"));
        ASSERT_TRUE(Arrived(program, {presets[0], presets[1]}));
        // Space marks the second preset and moves on to the third.
        ASSERT_TRUE(x11::PressKey(x.Display(), *window, "space"));
        ASSERT_TRUE(Arrived(program, presets));
    }  // killed
    const size_t before = sim.RecordedSize();

    ProgramProcess program({(folder / "set").string()}, x.Display(), {}, environment);
    ASSERT_TRUE(program.Started());
    const auto window = x11::WaitForWindow(x.Display(), kMainTitle, 30s);
    ASSERT_TRUE(window) << "the main window did not appear";
    // The item current when the program was killed goes first.
    ASSERT_TRUE(ArrivesAsSent(sim, before, Sends({presets[2]}), [&] { return program.Resends(); }));
    ASSERT_TRUE(x11::PressKey(x.Display(), *window, "Escape"));
    EXPECT_TRUE(x11::WaitForWindow(x.Display(), kMarksTitle, 30s)) << "the mark was not kept";
}

// ---------------------------------------------------------------------------------------------
// The window as a window manager and a screen reader see it

namespace {

// Starts Openbox on the display and waits until it manages it. Empty once it does.
std::string ManageWithOpenbox(const std::string& display, x11::WindowManager& manager) {
    if (!manager.Started())
        return "openbox did not start";
    for (int i = 0; i < 100; ++i) {
        const auto check = x11::RunOn(display, {"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
        if (check && check->find("window id") != std::string::npos)
            return {};
        std::this_thread::sleep_for(100ms);
    }
    return "openbox does not manage the display";
}

// Whether the window manager lets the user resize the window.
bool Resizable(const std::string& display, const std::string& window) {
    const auto actions = x11::RunOn(display, {"xprop", "-id", window, "_NET_WM_ALLOWED_ACTIONS"});
    return actions && actions->find("_NET_WM_ACTION_RESIZE") != std::string::npos;
}

// Waits until `check` holds (within `timeout`).
bool Eventually(const std::function<bool()>& check, std::chrono::milliseconds timeout = 10s) {
    for (const auto end = std::chrono::steady_clock::now() + timeout;
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(100ms))
        if (check())
            return true;
    return check();
}

// A settings folder that says `text` below its [General] line.
void WriteSettings(const fs::path& configHome, const std::string& text) {
    fs::create_directories(configHome / "Toneferry");
    std::ofstream(configHome / "Toneferry" / "Toneferry.conf") << "[General]\n" << text;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// Under Openbox, with the item list shown, the window manager lets the window be resized and the
// list takes the room; without the list it does not. The size is kept for the next start.
TEST_F(X11Test, WithItsListTheWindowIsResizedAndKeepsItsSize) {
    x11::WindowManager manager(x.Display());
    ASSERT_EQ(ManageWithOpenbox(x.Display(), manager), "");
    for (int tag = 1; tag <= 3; ++tag)
        WriteFile(folder / "set" / ("p" + std::to_string(tag) + ".syx"),
                  MakePreset(0x03, static_cast<uint8_t>(tag)));
    TempFolder config;
    WriteSettings(config.path(), "ItemList=1\n");
    ScreenReader screen(x.Display());
    ASSERT_EQ(screen.Start(), "");
    {
        ProgramProcess program({(folder / "set").string()}, x.Display(), config.path(),
                               screen.Environment());
        ASSERT_TRUE(program.Started());
        const auto window = x11::WaitForWindow(x.Display(), kMainTitle, 30s);
        ASSERT_TRUE(window) << "the main window did not appear";
        EXPECT_TRUE(Eventually([&] { return Resizable(x.Display(), *window); }));
        const auto table = screen.WaitFor(Says("Items"));
        ASSERT_TRUE(table);
        const auto before = screen.ExtentsOf(*table);
        ASSERT_TRUE(before);

        ASSERT_TRUE(x11::Xdotool(x.Display(), {"windowsize", "--sync", *window, "900", "700"}));
        EXPECT_TRUE(Eventually([&] {
            const auto after = screen.ExtentsOf(*table);
            return after && (*after)[3] >= (*before)[3] + 80 && (*after)[2] > (*before)[2];
        })) << "the list did not take the room";

        // The form alone keeps one size.
        ASSERT_TRUE(x11::PressKey(x.Display(), *window, "F9"));
        EXPECT_TRUE(Eventually([&] { return !Resizable(x.Display(), *window); }));
        ASSERT_TRUE(x11::PressKey(x.Display(), *window, "F9"));
        EXPECT_TRUE(Eventually(
            [&] { return x11::WindowSize(x.Display(), *window) == std::make_pair(900, 700); }));
        ASSERT_TRUE(x11::PressKey(x.Display(), *window, "Escape"));
        ASSERT_EQ(program.WaitForExit(20s), 0);
    }
    const std::string kept = ReadText(config.path() / "Toneferry" / "Toneferry.conf");
    EXPECT_NE(kept.find("ItemListWidth=900"), std::string::npos) << kept;
    EXPECT_NE(kept.find("ItemListHeight=700"), std::string::npos) << kept;

    ProgramProcess program({(folder / "set").string()}, x.Display(), config.path());
    ASSERT_TRUE(program.Started());
    const auto window = x11::WaitForWindow(x.Display(), kMainTitle, 30s);
    ASSERT_TRUE(window) << "the main window did not appear";
    EXPECT_TRUE(Eventually(
        [&] { return x11::WindowSize(x.Display(), *window) == std::make_pair(900, 700); }));
}

// Tab, pressed as a user presses it under Openbox, goes through the form's controls across the
// top, the steps, down the left column and the right one, into the item list and out of it
// again, as a screen reader follows the focus.
TEST_F(X11Test, TabGoesThroughTheFormInOrderAndOutOfTheList) {
    x11::WindowManager manager(x.Display());
    ASSERT_EQ(ManageWithOpenbox(x.Display(), manager), "");
    for (int tag = 1; tag <= 2; ++tag)
        WriteFile(folder / "set" / ("p" + std::to_string(tag) + ".syx"),
                  MakePreset(0x03, static_cast<uint8_t>(tag)));
    TempFolder config;
    WriteSettings(config.path(), "ItemList=1\n");
    ScreenReader screen(x.Display());
    ASSERT_EQ(screen.Start(), "");
    ProgramProcess program({(folder / "set").string()}, x.Display(), config.path(),
                           screen.Environment());
    ASSERT_TRUE(program.Started());
    const auto window = x11::WaitForWindow(x.Display(), kMainTitle, 30s);
    ASSERT_TRUE(window) << "the main window did not appear";
    ASSERT_TRUE(Arrived(program, {MakePreset(0x03, 1)}));  // Prev is off at the first item
    // Wherever the focus starts, Tab brings it to the first switch.
    ASSERT_TRUE(screen.WaitFor(Says("Navigate in AxeChange presets")));
    for (int i = 0; i < 20 && screen.FocusedName() != "Navigate in AxeChange presets"; ++i) {
        const QString before = screen.FocusedName().value_or(QString());
        ASSERT_TRUE(x11::PressKey(x.Display(), *window, "Tab"));
        Eventually([&] { return screen.FocusedName().value_or(before) != before; }, 5s);
    }
    ASSERT_EQ(screen.FocusedName(), "Navigate in AxeChange presets");

    const std::vector<std::string> expected = {"Navigate in AxeChange IRs",
                                               "Keep this window above the others",
                                               "Next !",
                                               "Mark IR/Preset",
                                               "1" /* CAB block(s) */,
                                               "Loop at the end",
                                               "Hide names during auditions",
                                               "Automatically send next file after",
                                               "60" /* seconds */,
                                               "Randomize order",
                                               "Associated with .syx files",
                                               "Donate :)",
                                               "Item filter",
                                               "Items",
                                               "Navigate in AxeChange presets"};
    std::vector<std::string> reached;
    for (const std::string& next : expected) {
        const QString before = screen.FocusedName().value_or(QString());
        ASSERT_TRUE(x11::PressKey(x.Display(), *window, "Tab"));
        Eventually([&] { return screen.FocusedName().value_or(before) != before; }, 5s);
        reached.push_back(screen.FocusedName().value_or("(none)").toStdString());
        if (reached.back() != next)
            break;
    }
    EXPECT_EQ(reached, expected);
}

// A damaged preset under folders whose names hold spaces, stepped to as a user steps: the
// status line, read as a screen reader reads it, gives the reason whole, and the path shortened
// in its middle on the line of its own, keeping the file's name.
TEST_F(X11Test, AReasonUnderFoldersWithSpacesShowsWholeInTheStatusLine) {
    x11::WindowManager manager(x.Display());
    ASSERT_EQ(ManageWithOpenbox(x.Display(), manager), "");
    const fs::path deep = folder / "My Axe-Fx II presets" / "Collected over the years" /
                          "From the forum and from friends" / "Clean and crunch, then leads";
    SyxBytes damaged = MakePreset(0x03, 2);
    damaged[damaged.size() - 2] ^= 0x01;  // the checksum of its third message
    WriteFile(deep / "a first preset.syx", MakePreset(0x03, 1));
    WriteFile(deep / "the last preset of the collection.syx", damaged);
    ScreenReader screen(x.Display());
    ASSERT_EQ(screen.Start(), "");
    ProgramProcess program({folder.path().string()}, x.Display(), {}, screen.Environment());
    ASSERT_TRUE(program.Started());
    const auto window = x11::WaitForWindow(x.Display(), kMainTitle, 30s);
    ASSERT_TRUE(window) << "the main window did not appear";
    ASSERT_TRUE(Arrived(program, {MakePreset(0x03, 1)}));
    ASSERT_TRUE(x11::PressKey(x.Display(), *window, "Right"));

    const auto line = screen.WaitFor(Holds("Error sending file"));
    ASSERT_TRUE(line) << "no error line on the bus";
    const QStringList lines = screen.NameOf(*line).split('\n');
    ASSERT_GE(lines.size(), 4) << screen.NameOf(*line).toStdString();
    EXPECT_TRUE(lines[1].startsWith("Error sending file /")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(QChar(0x2026))) << "the path was not shortened";
    EXPECT_TRUE(lines[1].endsWith("collection.syx")) << lines[1].toStdString();
    EXPECT_EQ(lines[2], "This file is damaged and was not sent");
    EXPECT_EQ(lines[3], "Message 3 has a wrong checksum");
}

namespace {

// The program against the device simulator on a private X server of 1920 x 1080 pixels, as a
// desktop of today has one.
class X11FullHdTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
        ASSERT_EQ(ManageWithOpenbox(x.Display(), manager), "");
        ASSERT_TRUE(sim.Start()) << sim.Error();
    }

    x11::XServer x{"1920x1080x24"};
    x11::WindowManager manager{x.Display()};
    SimulatorProcess sim;
    TempFolder folder;
};

}  // namespace

// A bank's audition opens beside the main window, not over it, so that the status line stays in
// view; its caption names the bank's file.
TEST_F(X11FullHdTest, TheBankAuditionOpensBesideTheWindowNamingItsFile) {
    const std::string path = real_fixtures::Path("V12_Bank_A.syx");
    if (path.empty())
        REAL_FIXTURES_MISSING();
    ProgramProcess program({path}, x.Display());
    ASSERT_TRUE(program.Started());
    const auto dialog =
        x11::WaitForWindow(x.Display(), "Bank file audition - afx2lg__V12_Bank_A.syx", 30s);
    ASSERT_TRUE(dialog) << "the bank audition did not appear under its file's name";
    const auto window = x11::WaitForWindow(x.Display(), kMainTitle, 30s);
    ASSERT_TRUE(window);
    std::optional<x11::Rect> main;
    std::optional<x11::Rect> audition;
    EXPECT_TRUE(Eventually([&] {
        main = x11::FrameRect(x.Display(), *window);
        audition = x11::FrameRect(x.Display(), *dialog);
        return main && audition && !main->Intersects(*audition);
    })) << "the audition covers the main window";
    ASSERT_TRUE(main && audition);
    const x11::Rect screen{0, 0, 1920, 1080};
    for (const x11::Rect& rect : {*main, *audition}) {
        EXPECT_GE(rect.x, screen.x);
        EXPECT_GE(rect.y, screen.y);
        EXPECT_LE(rect.x + rect.width, screen.width);
        EXPECT_LE(rect.y + rect.height, screen.height);
    }
    ASSERT_TRUE(x11::PressKey(x.Display(), *dialog, "Escape"));
}

// Scaled twice (QT_SCALE_FACTOR=2), the window fits a 1080-pixel screen, with the item list and
// without it: its bottom can be reached.
TEST_F(X11FullHdTest, ScaledTwiceTheWindowFitsTheScreen) {
    for (int tag = 1; tag <= 3; ++tag)
        WriteFile(folder / "set" / ("p" + std::to_string(tag) + ".syx"),
                  MakePreset(0x03, static_cast<uint8_t>(tag)));
    TempFolder config;
    WriteSettings(config.path(), "ItemList=1\n");
    ProgramProcess program({(folder / "set").string()}, x.Display(), config.path(),
                           {"QT_SCALE_FACTOR=2"});
    ASSERT_TRUE(program.Started());
    const auto window = x11::WaitForWindow(x.Display(), kMainTitle, 30s);
    ASSERT_TRUE(window) << "the main window did not appear";
    const auto fits = [&] {
        const auto frame = x11::FrameRect(x.Display(), *window);
        return frame && frame->y >= 0 && frame->y + frame->height <= 1080 && frame->x >= 0 &&
               frame->x + frame->width <= 1920;
    };
    EXPECT_TRUE(Eventually(fits)) << "with the list";
    const auto withList = x11::WindowSize(x.Display(), *window);
    ASSERT_TRUE(x11::PressKey(x.Display(), *window, "F9"));
    EXPECT_TRUE(Eventually([&] { return x11::WindowSize(x.Display(), *window) != withList; }));
    EXPECT_TRUE(Eventually(fits)) << "without the list";
}
