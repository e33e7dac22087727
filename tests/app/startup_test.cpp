// Start-up: the command line, the connection message, the slot menus and the first open.
#include <gtest/gtest.h>

#include "CommandLine.h"
#include "FakeMidiBackend.h"
#include "RecordingView.h"
#include "ScriptedHttpClient.h"
#include "ScriptedPrompts.h"
#include "SyxImages.h"
#include "ToneferryApp.h"
#include "ZipFixture.h"
#include "axechange/AxeChangeSite.h"
#include "desktop/MimeAppsList.h"
#include "desktop/MimeDatabase.h"
#include "desktop/ShellIntegration.h"
#include "desktop/TextFile.h"

namespace {

class RecordingWindows : public IMainWindowFactory {
  public:
    bool CreateMainWindow(CDocumentManager& documents) override {
        documents.Document().SetView(&view);
        ++created;
        return true;
    }
    void ShowMainWindow() override { ++shown; }
    bool AssociateSyxFiles() const override { return associate; }
    RecordingView view;
    bool associate = true;
    int created = 0;
    int shown = 0;
};

class NullMimeDatabase : public IMimeDatabase {
  public:
    void Update(const std::filesystem::path&) override {}
};

std::vector<uint8_t> Reply(uint8_t model) {
    return {0xF0, 0x00, 0x01, 0x74, model, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF7};
}

struct StartupRun {
    FakeMidiBackend::State midi;
    ScriptedPrompts prompts;
    RecordingWindows windows;
    std::unique_ptr<CToneferryApp> app;
    bool result = false;

    StartupRun(uint8_t model, std::vector<std::string> arguments, std::deque<int> slots = {}) {
        midi.answerToWhoAmI = {Reply(model)};
        prompts.slotAnswers = std::move(slots);
        app = std::make_unique<CToneferryApp>(std::make_unique<FakeMidiBackend>(midi), prompts);
        result = app->InitInstance(arguments, windows);
    }
    StartupRun(std::vector<uint8_t> reply, bool associate, CShellIntegration& shell) {
        if (!reply.empty())
            midi.answerToWhoAmI = {std::move(reply)};
        windows.associate = associate;
        app = std::make_unique<CToneferryApp>(std::make_unique<FakeMidiBackend>(midi), prompts);
        app->SetShellIntegration(&shell);
        result = app->InitInstance({}, windows);
    }
};

}  // namespace

TEST(CommandLine, FlagsAndThePath) {
    struct Case {
        std::vector<std::string> arguments;
        int slotMenus;
        std::string path;
    };
    const std::vector<Case> cases = {
        {{}, 0, ""},
        {{"/home/me/a.syx"}, 0, "/home/me/a.syx"},
        {{"/slot", "a.syx"}, 1, "a.syx"},
        {{"a.syx", "/slot"}, 1, "a.syx"},
        {{"/slot", "/slot", "a.syx"}, 2, "a.syx"},
        {{"/Slot", "a.syx"}, 0, "/Slot"},   // not the flag: a path
        {{"-slot", "a.syx"}, 0, "a.syx"},   // a flag, but not the slot flag
        {{"/slot", "5", "a.syx"}, 1, "5"},  // the slot never comes from the command line
        {{"b.zip", "c.rar"}, 0, "b.zip"},
    };
    for (const Case& c : cases) {
        const t_commandline parsed = ParseCommandLine(c.arguments);
        EXPECT_EQ(parsed.slotMenus, c.slotMenus) << c.path;
        EXPECT_EQ(parsed.path, c.path);
    }
}

TEST(Startup, NoDevicePortListsTheOutputsThenEnds) {
    FakeMidiBackend::State midi;
    midi.outputs = {"Midi Through Port-0", "Axe-Fx II"};  // "Axe" is not "AXE"
    midi.inputs = {"Midi Through Port-0"};
    ScriptedPrompts prompts;
    RecordingWindows windows;
    CToneferryApp app(std::make_unique<FakeMidiBackend>(midi), prompts);
    EXPECT_FALSE(app.InitInstance({"a.syx"}, windows));
    EXPECT_EQ(prompts.boxes, (std::vector<std::string>{"Midi Through Port-0", "Axe-Fx II",
                                                       "Could not connect to AxeFX, verify its "
                                                       "connection and it's powered on !"}));
    EXPECT_EQ(prompts.kinds.back(), MessageKind::Error);
    EXPECT_EQ(windows.created, 0);
}

TEST(Startup, SilentDeviceShowsBothMessages) {
    FakeMidiBackend::State midi;
    ScriptedPrompts prompts;
    RecordingWindows windows;
    CToneferryApp app(std::make_unique<FakeMidiBackend>(midi), prompts);
    app.Link().SetReplyTimeout(std::chrono::milliseconds(50));
    EXPECT_FALSE(app.InitInstance({}, windows));
    EXPECT_EQ(prompts.boxes,
              (std::vector<std::string>{
                  "Your AxeFX did not answer to WHO_AM_I message, it must have firmware 13.03 "
                  "or superior.",
                  "Could not connect to AxeFX, verify its connection and it's powered on !"}));
}

TEST(Startup, SlotMenuLengthFollowsTheModel) {
    const std::vector<std::pair<uint8_t, int>> cases = {{0x03, 100}, {0x06, 512}, {0x07, 512}};
    for (const auto& [model, items] : cases) {
        StartupRun run(model, {"/slot"}, {7});
        EXPECT_TRUE(run.result);
        EXPECT_EQ(run.prompts.menus, std::vector<int>{items});
        EXPECT_EQ(run.app->CabSlot(), 6);
        EXPECT_EQ(run.app->StartupCommand(), 0);
    }
}

TEST(Startup, SecondSlotChoiceWinsAndDismissalEnds) {
    StartupRun twice(0x03, {"/slot", "/slot"}, {3, 9});
    EXPECT_TRUE(twice.result);
    EXPECT_EQ(twice.prompts.menus.size(), 2u);
    EXPECT_EQ(twice.app->CabSlot(), 8);

    StartupRun dismissed(0x03, {"/slot", "a.syx"}, {0});
    EXPECT_FALSE(dismissed.result);
    EXPECT_EQ(dismissed.windows.created, 0);
}

TEST(Startup, OpensTheCommandLinePath) {
    TempFolder folder;
    const auto preset = folder / "p.syx";
    WriteFile(preset, MakePreset(0x03, 5));

    StartupRun run(0x03, {"/slot", preset.string()}, {5});
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.windows.shown, 1);
    EXPECT_EQ(run.app->StartupCommand(), 1);
    ASSERT_EQ(run.windows.view.reports.size(), 1u);
    EXPECT_FALSE(run.windows.view.reports[0].first);
    EXPECT_EQ(run.windows.view.closeTimerStarts, 1);
    // The preset goes to the edit buffer whatever slot was chosen.
    const auto& header = run.midi.sent[run.midi.sent.size() - 3];
    EXPECT_EQ(header[5], 0x77);
    EXPECT_EQ(header[6], 0x7F);
    EXPECT_EQ(header[7], 0x00);

    // The command-line path is the open document's: dropping it again does not resend it.
    EXPECT_EQ(run.app->Documents()->OpenDocumentFile(preset.string()),
              CDocumentManager::OpenResult::AlreadyOpen);
    EXPECT_EQ(run.windows.view.reports.size(), 1u);

    // A path that does not exist ends the program, saying why in one line.
    const std::string gone = (folder / "gone.syx").string();
    StartupRun missing(0x03, {gone});
    EXPECT_FALSE(missing.result);
    EXPECT_EQ(missing.app->StartupError(),
              "toneferry: cannot open \"" + gone + "\": no such file or folder");
    EXPECT_TRUE(run.app->StartupError().empty());

    // A folder without a .syx file keeps the window open, and its status line says why.
    std::filesystem::create_directories(folder / "empty");
    StartupRun empty(0x03, {(folder / "empty").string()});
    EXPECT_TRUE(empty.result);
    EXPECT_EQ(empty.windows.view.status, "No .syx file in " + (folder / "empty").string());
    EXPECT_TRUE(empty.app->StartupError().empty());
}

// Start-up makes the "Open With" entries and applies the window's association choice, but only
// once the device has answered. With the switch off it leaves the association as it is: only the
// user's own switch releases it.
TEST(Startup, AppliesTheDesktopIntegrationAfterConnecting) {
    TempFolder home;
    NullMimeDatabase database;
    const t_xdgdirs dirs{home / "data", home / "config", {}};
    CShellIntegration shell(dirs, "/usr/bin/toneferry", database);
    const CShortcut entries(dirs.dataHome / "applications");
    CSyxAssociation association(dirs, "/usr/bin/toneferry", database);

    StartupRun noDevice({}, true, shell);
    EXPECT_FALSE(noDevice.result);
    EXPECT_FALSE(std::filesystem::exists(home / "data"));
    EXPECT_FALSE(std::filesystem::exists(home / "config"));

    StartupRun on(Reply(0x03), true, shell);
    ASSERT_TRUE(on.result);
    EXPECT_TRUE(entries.Exists("AxeFX scratchpad"));
    EXPECT_TRUE(entries.Exists("AxeFX slot"));
    EXPECT_TRUE(std::filesystem::exists(association.DesktopEntryPath()));
    EXPECT_TRUE(std::filesystem::exists(association.MimePackagePath()));

    StartupRun off(Reply(0x03), false, shell);
    ASSERT_TRUE(off.result);
    EXPECT_TRUE(std::filesystem::exists(association.DesktopEntryPath()));
    EXPECT_TRUE(std::filesystem::exists(association.MimePackagePath()));
    EXPECT_EQ(CMimeAppsList(ReadTextFile(association.MimeAppsPath()).value_or(""))
                  .Defaults("application/x-axefx-syx"),
              std::vector<std::string>{"org.toneferry.Toneferry.desktop"});
    EXPECT_TRUE(entries.Exists("AxeFX slot"));
}

// A path is not opened again while the document still holds what was opened there; once a
// failed open has closed it, or an AxeChange listing has taken its place, it opens again.
TEST(DocumentManager, OpensAPathOnlyWhenItIsNotTheOpenDocuments) {
    using Result = CDocumentManager::OpenResult;
    TempFolder folder;
    WriteFile(folder / "set" / "a.syx", MakePreset(0x03, 1));
    WriteFile(folder / "b.syx", MakePreset(0x03, 2));
    fixture::WriteZip((folder / "a.zip").string(), {{"z.syx", MakePreset(0x03, 3)}});
    WriteFile(folder / "notzip.zip", {'n', 'o', 't', ' ', 'a', ' ', 'z', 'i', 'p'});
    const std::string set = (folder / "set").string();
    const std::string b = (folder / "b.syx").string();
    const std::string zip = (folder / "a.zip").string();

    FakeMidiBackend::State midi;
    ScriptedPrompts prompts;
    CDeviceLink link(std::make_unique<FakeMidiBackend>(midi), prompts);
    ASSERT_TRUE(ConnectFakeDevice(link, midi, 0x03));
    RecordingView view;
    CToneferryDoc doc(link, prompts);
    doc.SetView(&view);
    auto site = std::make_shared<ScriptedHttpClient>();
    site->responses[AxeChangeListingUrl(*AxeChangeBaseUrl(""), AxeChangeListing::Presets, 0x03)] =
        Page(ListingPage({7}));
    doc.SetHttpClient(site);
    CDocumentManager documents(doc);

    struct Step {
        std::string path;  // empty: the AxeChange presets listing is loaded instead
        Result result;
        size_t reports;  // send reports so far
    };
    const std::vector<Step> steps = {
        {set, Result::Opened, 1},
        {set + "/", Result::AlreadyOpen, 1},  // the same folder, written otherwise
        {set + "/../set", Result::AlreadyOpen, 1},
        {b, Result::Opened, 2},
        {b, Result::AlreadyOpen, 2},
        {(folder / "gone.syx").string(), Result::Failed, 2},
        {b, Result::AlreadyOpen, 2},  // a failed open that closed nothing keeps the path
        {set, Result::Opened, 3},
        {zip, Result::Opened, 4},
        {zip, Result::AlreadyOpen, 4},
        // A ZIP that cannot be read is refused before anything changes: a.zip stays open.
        {(folder / "notzip.zip").string(), Result::Failed, 4},
        {zip, Result::AlreadyOpen, 4},
        {set, Result::Opened, 5},
        {"", Result::Opened, 5},
        {set, Result::Opened, 6},  // the listing had taken the folder's place
    };
    for (const Step& step : steps) {
        if (step.path.empty()) {
            EXPECT_TRUE(doc.LoadAxeChangeListing(AxeChangeListing::Presets));
            continue;
        }
        EXPECT_EQ(documents.OpenDocumentFile(step.path), step.result) << step.path;
        EXPECT_EQ(view.reports.size(), step.reports) << step.path;
    }
    EXPECT_EQ(documents.PathName(), set);
    EXPECT_EQ(PresetTags(midi.sent), (std::vector<int>{1, 2, 1, 3, 1, 1}));
}

TEST(Startup, ClosingMessageAtExit) {
    {
        StartupRun run(0x06, {});
        ASSERT_TRUE(run.result);
        run.app.reset();
        EXPECT_EQ(run.midi.sent.back(),
                  (std::vector<uint8_t>{0xF0, 0x00, 0x01, 0x74, 0x06, 0x42, 0x41, 0xF7}));
        EXPECT_FALSE(run.midi.outputOpen);
        EXPECT_FALSE(run.midi.inputOpen);
    }
}
