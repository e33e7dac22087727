// The desktop integration against real files: the .syx association (MIME type, desktop entry,
// mimeapps.list default) and the "Open With" entries, in temporary XDG folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "SyxImages.h"
#include "desktop/DesktopEntry.h"
#include "desktop/MimeAppsList.h"
#include "desktop/MimeDatabase.h"
#include "desktop/ShellIntegration.h"
#include "desktop/TextFile.h"

namespace fs = std::filesystem;

namespace {

class CountingMimeDatabase : public IMimeDatabase {
  public:
    void Update(const fs::path& mimeFolder) override {
        ++updates;
        folder = mimeFolder;
    }
    int updates = 0;
    fs::path folder;
};

std::string Read(const fs::path& path) {
    return ReadTextFile(path).value_or("<missing>");
}

void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A user's home with XDG_DATA_HOME and XDG_CONFIG_HOME inside, and the program installed under a
// path that needs quoting on an Exec line.
class DesktopIntegration : public ::testing::Test {
  protected:
    const std::string program = "/opt/Tone ferry/bin/toneferry";
    TempFolder home;
    t_xdgdirs dirs{home / "data", home / "config", {}};
    CountingMimeDatabase database;
    CShellIntegration shell{dirs, program, database};
    CSyxAssociation association{dirs, program, database};
    fs::path applications = dirs.dataHome / "applications";
    fs::path mimeApps = dirs.configHome / "mimeapps.list";
    fs::path scratchpadEntry = applications / "org.toneferry.Toneferry.AxeFX-scratchpad.desktop";
    fs::path slotEntry = applications / "org.toneferry.Toneferry.AxeFX-slot.desktop";
};

// Someone else's choices in mimeapps.list, which the program must keep as they are.
const std::string kOtherChoices =
    "# kept by hand\n"
    "[Added Associations]\n"
    "application/x-axefx-syx=librarian.desktop;\n"
    "\n"
    "[Default Applications]\n"
    "text/plain=org.gnome.TextEditor.desktop;\n";
// The same with the association on: the program among the type's applications, after the one
// listed, and its default.
const std::string kOtherChoicesAssociated =
    "# kept by hand\n"
    "[Added Associations]\n"
    "application/x-axefx-syx=librarian.desktop;org.toneferry.Toneferry.desktop;\n"
    "\n"
    "[Default Applications]\n"
    "text/plain=org.gnome.TextEditor.desktop;\n"
    "application/x-axefx-syx=org.toneferry.Toneferry.desktop;\n";
// The association alone, with the "Open With" entries behind the program.
const std::string kAssociated =
    "[Default Applications]\n"
    "application/x-axefx-syx=org.toneferry.Toneferry.desktop;\n"
    "\n"
    "[Added Associations]\n"
    "application/x-axefx-syx=org.toneferry.Toneferry.desktop;"
    "org.toneferry.Toneferry.AxeFX-scratchpad.desktop;"
    "org.toneferry.Toneferry.AxeFX-slot.desktop;\n";

}  // namespace

TEST_F(DesktopIntegration, FirstRunMakesTheEntriesAndTakesTheType) {
    shell.MakeMissingShortcuts();
    shell.ApplyAssociation(true);

    // The type as the package defines it.
    EXPECT_EQ(Read(association.MimePackagePath()), CSyxAssociation::MimePackageText());
    EXPECT_EQ(Read(association.MimePackagePath()),
              Read(fs::path(TONEFERRY_RESOURCES) / "org.toneferry.Toneferry.mime.xml"));
    EXPECT_EQ(database.updates, 1);
    EXPECT_EQ(database.folder, dirs.dataHome / "mime");

    // No entry declares the type: mimeapps.list alone ties them to it, the "Open With" entries
    // behind the program.
    const std::string entry = Read(applications / "org.toneferry.Toneferry.desktop");
    EXPECT_NE(entry.find("\nExec=\"/opt/Tone ferry/bin/toneferry\" %f\n"), std::string::npos);
    EXPECT_NE(entry.find("\nTryExec=/opt/Tone ferry/bin/toneferry\n"), std::string::npos);
    EXPECT_EQ(Read(mimeApps), kAssociated);
    for (const fs::path& path :
         {applications / "org.toneferry.Toneferry.desktop", scratchpadEntry, slotEntry,
          fs::path(TONEFERRY_RESOURCES) / "org.toneferry.Toneferry.desktop"})
        EXPECT_EQ(Read(path).find("MimeType"), std::string::npos) << path;

    EXPECT_EQ(entry.find("NoDisplay"), std::string::npos);  // the program itself is listed
    const std::string scratchpad = Read(scratchpadEntry);
    EXPECT_NE(scratchpad.find("\nName=AxeFX scratchpad\n"), std::string::npos);
    EXPECT_NE(scratchpad.find("\nNoDisplay=true\n"), std::string::npos);
    EXPECT_NE(scratchpad.find("\nExec=\"/opt/Tone ferry/bin/toneferry\" %f\n"), std::string::npos);
    EXPECT_NE(scratchpad.find("\nTryExec=/opt/Tone ferry/bin/toneferry\n"), std::string::npos);
    const std::string slot = Read(slotEntry);
    EXPECT_NE(slot.find("\nName=AxeFX slot\n"), std::string::npos);
    EXPECT_NE(slot.find("\nExec=\"/opt/Tone ferry/bin/toneferry\" /slot %f\n"), std::string::npos);
    EXPECT_NE(slot.find("\nNoDisplay=true\n"), std::string::npos);

    // Every start applies it again: nothing changes and the MIME database is left alone.
    shell.ApplyAssociation(true);
    EXPECT_EQ(database.updates, 1);
    EXPECT_EQ(Read(mimeApps), kAssociated);
}

TEST_F(DesktopIntegration, AnotherOwnerKeepsTheTypeBothWays) {
    const std::string owned = kOtherChoices + "application/x-axefx-syx=librarian.desktop;\n";
    Write(mimeApps, owned);

    association.RegisterShellFileTypes();
    EXPECT_TRUE(association.OwnedByAnotherProgram());
    EXPECT_EQ(Read(mimeApps),
              "# kept by hand\n"
              "[Added Associations]\n"
              "application/x-axefx-syx=librarian.desktop;org.toneferry.Toneferry.desktop;\n"
              "\n"
              "[Default Applications]\n"
              "text/plain=org.gnome.TextEditor.desktop;\n"
              "application/x-axefx-syx=librarian.desktop;\n");
    EXPECT_TRUE(fs::exists(association.MimePackagePath()));
    EXPECT_TRUE(fs::exists(association.DesktopEntryPath()));

    // Removing takes the program's entry away, but the type the other program is the default for
    // stays, and so does its choice.
    association.UnregisterShellFileTypes();
    EXPECT_EQ(Read(mimeApps), owned);
    EXPECT_TRUE(fs::exists(association.MimePackagePath()));
    EXPECT_FALSE(fs::exists(association.DesktopEntryPath()));
}

TEST_F(DesktopIntegration, SwitchOffAndOnKeepsEveryOtherChoice) {
    Write(mimeApps, kOtherChoices);

    association.RegisterShellFileTypes();
    EXPECT_EQ(Read(mimeApps), kOtherChoicesAssociated);

    association.UnregisterShellFileTypes();
    EXPECT_EQ(Read(mimeApps), kOtherChoices);
    EXPECT_FALSE(fs::exists(association.DesktopEntryPath()));
    EXPECT_FALSE(fs::exists(association.MimePackagePath()));
    EXPECT_EQ(database.updates, 2);  // the type added, the type removed

    // Off again finds nothing to remove.
    association.UnregisterShellFileTypes();
    EXPECT_EQ(Read(mimeApps), kOtherChoices);
    EXPECT_EQ(database.updates, 2);

    association.RegisterShellFileTypes();
    EXPECT_EQ(Read(mimeApps), kOtherChoicesAssociated);
    EXPECT_TRUE(fs::exists(association.DesktopEntryPath()));
    EXPECT_TRUE(fs::exists(association.MimePackagePath()));
}

// With the program first and another after it, switching off hands the type to the other, which
// still needs the type defined.
TEST_F(DesktopIntegration, SwitchOffLeavesTheNextProgramItsType) {
    Write(mimeApps,
          "[Default Applications]\n"
          "application/x-axefx-syx=org.toneferry.Toneferry.desktop;librarian.desktop;\n"
          "\n[Added Associations]\n");
    association.RegisterShellFileTypes();
    association.UnregisterShellFileTypes();
    EXPECT_EQ(Read(mimeApps),
              "[Default Applications]\n"
              "application/x-axefx-syx=librarian.desktop;\n"
              "\n[Added Associations]\n");
    EXPECT_TRUE(fs::exists(association.MimePackagePath()));
}

// An entry the user deleted comes back; one that starts another copy of the program (a build
// folder, an older place) is rewritten for this one; one that is current is left untouched.
TEST_F(DesktopIntegration, OpenWithEntriesFollowTheRunningProgram) {
    shell.MakeMissingShortcuts();
    fs::remove(slotEntry);
    Write(scratchpadEntry,
          "[Desktop Entry]\nType=Application\nName=AxeFX scratchpad\n"
          "Exec=/home/me/toneferry/build/program/toneferry %f\n");

    CShellIntegration installed(dirs, "/usr/bin/toneferry", database);
    installed.MakeMissingShortcuts();
    EXPECT_NE(Read(slotEntry).find("\nExec=/usr/bin/toneferry /slot %f\n"), std::string::npos);
    const std::string scratchpad = Read(scratchpadEntry);
    EXPECT_NE(scratchpad.find("\nExec=/usr/bin/toneferry %f\n"), std::string::npos);
    EXPECT_NE(scratchpad.find("\nNoDisplay=true\n"), std::string::npos);

    const auto written = fs::last_write_time(scratchpadEntry);
    fs::last_write_time(scratchpadEntry, written - std::chrono::hours(1));
    installed.MakeMissingShortcuts();
    EXPECT_EQ(fs::last_write_time(scratchpadEntry), written - std::chrono::hours(1));
}

// Only the user's own switch releases the association: a start with the switch off (the
// default) leaves a default that points at the program, one the user chose in a file manager
// say, and writes nothing at all where there is nothing of the program's.
TEST_F(DesktopIntegration, StartWithTheSwitchOffKeepsTheUsersDefault) {
    Write(home / "usr" / "share" / "applications" / "org.toneferry.Toneferry.desktop",
          "[Desktop Entry]\n");
    const t_xdgdirs packaged{dirs.dataHome, dirs.configHome, {home / "usr" / "share"}};
    const std::string chosen =
        "[Default Applications]\n"
        "application/x-axefx-syx=org.toneferry.Toneferry.desktop;\n"
        "\n"
        "[Added Associations]\n"
        "application/x-axefx-syx=org.toneferry.Toneferry.desktop;\n";
    Write(mimeApps, chosen);
    CShellIntegration start(packaged, "/usr/bin/toneferry", database);
    start.MakeMissingShortcuts();
    start.ApplyAssociation(false);
    start.ApplyAssociation(false);
    EXPECT_EQ(Read(mimeApps), kAssociated);  // the "Open With" entries behind it

    // The switch turned off releases it, down to nothing of the program's.
    start.Association().ReleaseShellFileTypes();
    EXPECT_EQ(Read(mimeApps),
              "[Default Applications]\n"
              "\n"
              "[Added Associations]\n");

    TempFolder fresh;
    const t_xdgdirs untouched{fresh / "data", fresh / "config", {}};
    CShellIntegration firstStart(untouched, program, database);
    firstStart.ApplyAssociation(false);
    EXPECT_FALSE(fs::exists(fresh / "config"));
    EXPECT_FALSE(fs::exists(fresh / "data" / "mime"));
}

// The "Open With" entries are among the type's applications only behind a default a desktop
// finds installed: without one, a desktop would make the first of them the default.
TEST_F(DesktopIntegration, OpenWithEntriesAreOfferedOnlyBehindAnInstalledDefault) {
    const fs::path system = home / "usr" / "share";
    const t_xdgdirs withSystem{dirs.dataHome, dirs.configHome, {system}};
    CShellIntegration start(withSystem, program, database);
    start.MakeMissingShortcuts();
    const std::string offered =
        "org.toneferry.Toneferry.AxeFX-scratchpad.desktop;org.toneferry.Toneferry.AxeFX-slot."
        "desktop;\n";
    struct Case {
        const char* what;
        std::string before;
        bool installed;  // librarian.desktop
        std::string after;
    };
    for (const Case& c : {
             Case{"another program's default",
                  kOtherChoices + "application/x-axefx-syx=librarian.desktop;\n", true,
                  "# kept by hand\n[Added "
                  "Associations]\napplication/x-axefx-syx=librarian.desktop;" +
                      offered +
                      "\n[Default Applications]\ntext/plain=org.gnome.TextEditor.desktop;\n"
                      "application/x-axefx-syx=librarian.desktop;\n"},
             Case{"a default that is not installed",
                  "[Default Applications]\napplication/x-axefx-syx=librarian.desktop;\n", false,
                  "[Default Applications]\napplication/x-axefx-syx=librarian.desktop;\n"},
             Case{"no default any more",
                  "[Added Associations]\napplication/x-axefx-syx=librarian.desktop;" + offered,
                  true, "[Added Associations]\napplication/x-axefx-syx=librarian.desktop;\n"},
             Case{"only the entries as defaults",
                  "[Default Applications]\napplication/x-axefx-syx=" + offered, true,
                  "[Default Applications]\napplication/x-axefx-syx=" + offered},
         }) {
        SCOPED_TRACE(c.what);
        fs::remove_all(system);
        if (c.installed)
            Write(system / "applications" / "librarian.desktop", "[Desktop Entry]\n");
        Write(mimeApps, c.before);
        start.ApplyAssociation(false);
        EXPECT_EQ(Read(mimeApps), c.after);
    }
}

// A release by an earlier version listed the program under [Removed Associations]; switching
// the association on again takes it off that list.
TEST_F(DesktopIntegration, RegisteringTakesTheProgramOffRemovedAssociations) {
    Write(mimeApps, kOtherChoices +
                        "\n[Removed Associations]\n"
                        "application/x-axefx-syx=org.toneferry.Toneferry.desktop;\n");
    association.RegisterShellFileTypes();
    EXPECT_EQ(Read(mimeApps), kOtherChoicesAssociated + "\n[Removed Associations]\n");
}

// With the program installed by a package (its entry in $XDG_DATA_DIRS), the association only
// sets the default: no user-level copy shadows the package's entry or type.
TEST_F(DesktopIntegration, PackagedEntryIsNeverCopied) {
    Write(home / "usr" / "share" / "applications" / "org.toneferry.Toneferry.desktop",
          "[Desktop Entry]\n");
    t_xdgdirs packaged = dirs;
    packaged.dataDirs = {home / "nowhere", home / "usr" / "share"};
    CSyxAssociation withPackage(packaged, program, database);
    EXPECT_TRUE(withPackage.PackagedByTheSystem());
    EXPECT_FALSE(association.PackagedByTheSystem());
    withPackage.RegisterShellFileTypes();
    EXPECT_FALSE(fs::exists(withPackage.DesktopEntryPath()));
    EXPECT_FALSE(fs::exists(withPackage.MimePackagePath()));
    EXPECT_EQ(database.updates, 0);
    EXPECT_EQ(Read(mimeApps),
              "[Default Applications]\n"
              "application/x-axefx-syx=org.toneferry.Toneferry.desktop;\n"
              "\n"
              "[Added Associations]\n"
              "application/x-axefx-syx=org.toneferry.Toneferry.desktop;\n");
}

// Folders that cannot be written (a path through a regular file: even root cannot write there)
// and a mimeapps.list that cannot be read: the program goes on, and nothing of the user's is
// overwritten.
// Files the user keeps elsewhere (a dotfiles folder) and reaches through symbolic links are
// updated at their targets, through a chain of links too and when the target is not there yet:
// each link stays a link, the target gets the new text and keeps its permissions, and no
// temporary file is left in either folder.
TEST_F(DesktopIntegration, SymlinkedFilesAreUpdatedAtTheirTargets) {
    const fs::path dotfiles = home / "dotfiles";
    Write(dotfiles / "mimeapps.list", kOtherChoices);
    fs::permissions(dotfiles / "mimeapps.list", fs::perms::owner_read | fs::perms::owner_write);
    Write(dotfiles / "syx.xml", "<old/>\n");
    fs::create_symlink("mimeapps.list", dotfiles / "current.list");
    struct Link {
        fs::path link;
        fs::path target;  // what the link names
        fs::path file;    // where the text lands
    };
    const std::vector<Link> links = {
        {mimeApps, dotfiles / "current.list", dotfiles / "mimeapps.list"},
        {association.MimePackagePath(), dotfiles / "syx.xml", dotfiles / "syx.xml"},
        {association.DesktopEntryPath(), dotfiles / "entry.desktop", dotfiles / "entry.desktop"},
    };
    for (const Link& l : links) {
        fs::create_directories(l.link.parent_path());
        fs::create_symlink(fs::relative(l.target, l.link.parent_path()), l.link);
    }
    const auto noTemporaries = [&] {
        for (const Link& l : links)
            for (const fs::path& folder : {l.link.parent_path(), l.file.parent_path()})
                for (const auto& entry : fs::directory_iterator(folder))
                    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos)
                        << entry.path();
    };

    association.RegisterShellFileTypes();
    for (const Link& l : links) {
        EXPECT_TRUE(fs::is_symlink(l.link)) << l.link;
        EXPECT_EQ(Read(l.link), Read(l.file)) << l.link;
    }
    EXPECT_EQ(Read(dotfiles / "mimeapps.list"), kOtherChoicesAssociated);
    EXPECT_EQ(Read(dotfiles / "syx.xml"), CSyxAssociation::MimePackageText());
    EXPECT_NE(Read(dotfiles / "entry.desktop").find("\nName=Toneferry\n"), std::string::npos);
    EXPECT_EQ(fs::status(dotfiles / "mimeapps.list").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    noTemporaries();

    // Raising the switch takes the default out of the kept file, through the links again.
    association.UnregisterShellFileTypes();
    EXPECT_TRUE(fs::is_symlink(mimeApps));
    EXPECT_TRUE(fs::is_symlink(dotfiles / "current.list"));
    EXPECT_EQ(Read(dotfiles / "mimeapps.list"), kOtherChoices);
    noTemporaries();
}

// A write that cannot land leaves no temporary file: a link that loops, and a target whose
// folder cannot be written.
TEST(TextFile, AFailedWriteLeavesNothingBehind) {
    TempFolder folder;
    fs::create_symlink("b", folder / "a");
    fs::create_symlink("a", folder / "b");
    EXPECT_FALSE(WriteTextFile(folder / "a", "text"));
    Write(folder / "plain", "not a folder");
    fs::create_symlink(folder / "plain" / "x.list", folder / "c");
    EXPECT_FALSE(WriteTextFile(folder / "c", "text"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "plain"}));
}

TEST_F(DesktopIntegration, UnwritableFoldersAreQuietlySkipped) {
    Write(home / "file", "not a folder");
    const t_xdgdirs blocked{home / "file" / "data", home / "file" / "config", {}};
    CShellIntegration nowhere(blocked, program, database);
    nowhere.MakeMissingShortcuts();
    nowhere.ApplyAssociation(true);
    nowhere.ApplyAssociation(false);
    EXPECT_EQ(database.updates, 0);

    // Data writable, configuration not: the type and the entry are there, the default is not.
    CSyxAssociation halfway({dirs.dataHome, home / "file" / "config", {}}, program, database);
    halfway.RegisterShellFileTypes();
    EXPECT_TRUE(fs::exists(halfway.DesktopEntryPath()));
    EXPECT_FALSE(fs::exists(halfway.MimeAppsPath()));

    // A mimeapps.list that cannot be read is never written over.
    fs::create_directories(mimeApps);
    association.RegisterShellFileTypes();
    association.UnregisterShellFileTypes();
    EXPECT_TRUE(fs::is_directory(mimeApps));
    EXPECT_TRUE(fs::exists(association.MimePackagePath()));
}

TEST(DesktopEntry, ExecArgumentsAreQuotedAsLaunchersReadThem) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/usr/bin/toneferry", "/usr/bin/toneferry"},
        {"/slot", "/slot"},
        {"/opt/my tools/toneferry", "\"/opt/my tools/toneferry\""},
        {"/opt/a$b`c\"d\\e/toneferry", "\"/opt/a\\$b\\`c\\\"d\\\\e/toneferry\""},
        {"/opt/100%/toneferry", "/opt/100%%/toneferry"},
        {"/opt/it's/toneferry", "\"/opt/it's/toneferry\""},
        {"", "\"\""},
    };
    for (const auto& [argument, quoted] : cases)
        EXPECT_EQ(QuoteExecArgument(argument), quoted) << argument;

    // The Exec value is a string value as well: its backslashes are escaped once more.
    const std::string text = DesktopEntryText({"N", "", "/opt/a\\b/toneferry", {}, ""});
    EXPECT_NE(text.find("\nExec=\"/opt/a\\\\\\\\b/toneferry\" %f\n"), std::string::npos) << text;
}

TEST(MimeAppsList, ReadsAndEditsOneKey) {
    CMimeAppsList list(
        "[Default Applications]\n"
        " application/x-axefx-syx = a.desktop; ;b.desktop\n"
        "application/x-axefx-syx=dup.desktop;\n"
        "[Other]\n"
        "application/x-axefx-syx=elsewhere.desktop;\n");
    EXPECT_EQ(list.Defaults("application/x-axefx-syx"),
              (std::vector<std::string>{"a.desktop", "b.desktop"}));
    EXPECT_TRUE(list.Defaults("text/plain").empty());

    list.SetDefaults("application/x-axefx-syx", {"c.desktop"});
    EXPECT_EQ(list.Text(),
              "[Default Applications]\n"
              "application/x-axefx-syx=c.desktop;\n"
              "[Other]\n"
              "application/x-axefx-syx=elsewhere.desktop;\n");
    list.SetDefaults("application/x-axefx-syx", {});
    EXPECT_EQ(list.Text(),
              "[Default Applications]\n"
              "[Other]\n"
              "application/x-axefx-syx=elsewhere.desktop;\n");
}
