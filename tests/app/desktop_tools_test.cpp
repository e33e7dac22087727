// The .syx association as the desktop's own tools see it: xdg-mime (xdg-utils) and gio (GLib) in
// private XDG folders, each asked with and without the caches update-desktop-database writes.
// The "system" holds the package's own MIME type and launcher entry from resources/ and the
// program's file; the program's start-up and its switch then act on the user's folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "SyxImages.h"
#include "desktop/MimeDatabase.h"
#include "desktop/ShellIntegration.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kType = "application/x-axefx-syx";
constexpr const char* kProgramEntry = "org.toneferry.Toneferry.desktop";
const std::vector<std::string> kOpenWithEntries = {
    "org.toneferry.Toneferry.AxeFX-scratchpad.desktop",
    "org.toneferry.Toneferry.AxeFX-slot.desktop"};

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class DesktopTools : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* tool :
             {"xdg-mime", "gio", "update-desktop-database", "update-mime-database"})
            ASSERT_EQ(Run(std::string("command -v ") + tool).empty(), false)
                << tool << " is missing: ./dev.sh installs it";
        // The program's file, found on PATH as the packaged entry's "Exec=toneferry" expects.
        Write(program, "#!/bin/sh\nexit 0\n");
        fs::permissions(program, fs::perms::owner_all);
        Install();
        // The shared MIME database's base types, without the machine's own applications.
        fs::create_directories(root / "base");
        fs::create_symlink("/usr/share/mime", root / "base" / "mime");
        Write(root / "axe.syx",
              std::string(reinterpret_cast<const char*>(kPreset.data()), kPreset.size()));
        Write(root / "other.syx", std::string("\xF0\x43\x00\x09\x20\x00\xF7", 7));
    }

    // What the package puts on the system: its MIME type and launcher entry.
    void Install() {
        Write(system / "applications" / kProgramEntry,
              ReadAll(fs::path(TONEFERRY_RESOURCES) / "org.toneferry.Toneferry.desktop"));
        Write(system / "mime" / "packages" / "org.toneferry.Toneferry.xml",
              ReadAll(fs::path(TONEFERRY_RESOURCES) / "org.toneferry.Toneferry.mime.xml"));
        Run("update-mime-database " + Quoted((system / "mime").string()));
    }

    // What "apt remove" takes away: the package's files and the program.
    void Remove() {
        fs::remove(system / "applications" / kProgramEntry);
        fs::remove(system / "mime" / "packages" / "org.toneferry.Toneferry.xml");
        Run("update-mime-database " + Quoted((system / "mime").string()));
        fs::remove(program);
    }

    static std::string ReadAll(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Runs `command` with only the private folders in its environment, no desktop named; its
    // standard output.
    std::string Run(const std::string& command) const {
        const std::string environment =
            "env -i HOME=" + Quoted(root / "home") + " XDG_DATA_HOME=" + Quoted(dirs.dataHome) +
            " XDG_CONFIG_HOME=" + Quoted(dirs.configHome) +
            " XDG_DATA_DIRS=" + Quoted(system.string() + ":" + (root / "base").string()) +
            " XDG_CONFIG_DIRS=" + Quoted(root / "etc") +
            " PATH=" + Quoted((root / "bin").string() + ":/usr/bin:/bin") + " ";
        std::string output;
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(
            popen((environment + "sh -c " + ::Quoted(command) + " 2>/dev/null").c_str(), "r"),
            pclose);
        if (!pipe)
            return output;
        std::array<char, 4096> buffer;
        size_t count = 0;
        while ((count = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
            output.append(buffer.data(), count);
        return output;
    }
    std::string Quoted(const fs::path& path) const { return ::Quoted(path.string()); }

    std::string XdgMimeDefault() const {
        return Trimmed(Run("xdg-mime query default " + std::string(kType)));
    }
    // The default "gio mime" names, empty for none.
    std::string GioDefault() const {
        const std::string said = Run("gio mime " + std::string(kType));
        const std::string first = said.substr(0, said.find('\n'));
        if (!first.starts_with("Default application"))
            return {};
        return Trimmed(first.substr(first.rfind(": ") + 2));
    }
    // The type's applications as "gio mime" lists them ("Open With").
    std::vector<std::string> GioRegistered() const {
        const std::string said = Run("gio mime " + std::string(kType));
        std::vector<std::string> ids;
        const size_t start = said.find("Registered applications:\n");
        if (start == std::string::npos)
            return ids;
        size_t line = start + std::string("Registered applications:\n").size();
        while (line < said.size() && said[line] == '\t') {
            const size_t end = said.find('\n', line);
            ids.push_back(Trimmed(said.substr(line, end - line)));
            line = end == std::string::npos ? said.size() : end + 1;
        }
        return ids;
    }
    std::string ContentType(const fs::path& file) const {
        const std::string said = Run("gio info -a standard::content-type " + Quoted(file));
        const std::string key = "standard::content-type: ";
        const size_t at = said.find(key);
        return at == std::string::npos
                   ? std::string()
                   : Trimmed(said.substr(at + key.size(), said.find('\n', at) - at - key.size()));
    }

    // Both tools name `expected` (empty: no default) as the type's default, without the
    // desktop's caches and with them; the "Open With" entries are listed as `offered` says.
    void ExpectDefault(const std::string& expected, bool offered, const char* when) {
        for (const bool cached : {false, true}) {
            SCOPED_TRACE(std::string(when) + (cached ? ", with caches" : ", without caches"));
            for (const fs::path& folder : {dirs.dataHome / "applications", system / "applications"})
                if (cached)
                    Run("update-desktop-database " + Quoted(folder));
                else
                    fs::remove(folder / "mimeinfo.cache");
            EXPECT_EQ(XdgMimeDefault(), expected);
            EXPECT_EQ(GioDefault(), expected);
            const std::vector<std::string> listed = GioRegistered();
            for (const std::string& entry : kOpenWithEntries)
                EXPECT_EQ(std::find(listed.begin(), listed.end(), entry) != listed.end(), offered)
                    << entry;
        }
    }

    const std::vector<uint8_t> kPreset = MakePreset(0x03, 1);
    TempFolder root;
    fs::path system = root / "system";
    fs::path program = root / "bin" / "toneferry";
    t_xdgdirs dirs{root / "home" / "data", root / "home" / "config", {system}};
    CUpdateMimeDatabase database;
};

}  // namespace

// Axe-Fx II files are known by their content; other SysEx files keep the type they have
// without the package, whatever their name.
TEST_F(DesktopTools, TheTypeIsKnownByContent) {
    EXPECT_EQ(ContentType(root / "axe.syx"), kType);
    EXPECT_EQ(ContentType(root / "other.syx"), "application/octet-stream");
    fs::copy_file(root / "axe.syx", root / "axe.bin");
    EXPECT_EQ(ContentType(root / "axe.bin"), kType);
}

// From the package's installation to its removal, through the first start and the switch: the
// program is the default only while the switch is on (or the user chose it), its "Open With"
// entries are never the default, and nothing of it is offered once it is gone.
TEST_F(DesktopTools, NothingOfTheProgramsBecomesTheDefaultUnasked) {
    ExpectDefault("", false, "installed, not started");

    CShellIntegration start(dirs, program.string(), database);
    start.MakeMissingShortcuts();
    start.ApplyAssociation(false);
    ExpectDefault("", false, "first start, the switch off");

    start.Association().RegisterShellFileTypes();
    ExpectDefault(kProgramEntry, true, "the switch turned on");

    CShellIntegration next(dirs, program.string(), database);
    next.MakeMissingShortcuts();
    next.ApplyAssociation(false);
    ExpectDefault(kProgramEntry, true, "a start with the switch off after it");

    start.Association().ReleaseShellFileTypes();
    ExpectDefault("", false, "the switch turned off");
    next.ApplyAssociation(false);
    ExpectDefault("", false, "a start after that");

    // Another program the user chose in a file manager.
    Write(system / "applications" / "librarian.desktop",
          "[Desktop Entry]\nType=Application\nName=Librarian\nExec=/bin/true %f\n"
          "MimeType=application/x-axefx-syx;\n");
    Write(dirs.configHome / "mimeapps.list",
          "[Default Applications]\napplication/x-axefx-syx=librarian.desktop;\n");
    next.ApplyAssociation(false);
    ExpectDefault("librarian.desktop", true, "another program's default");
    fs::remove(system / "applications" / "librarian.desktop");
    fs::remove(dirs.configHome / "mimeapps.list");

    start.Association().RegisterShellFileTypes();
    ExpectDefault(kProgramEntry, true, "the switch on again");
    Remove();
    ExpectDefault("", false, "the package removed");
}
