#include "SyxAssociation.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "DesktopEntry.h"
#include "MimeAppsList.h"
#include "MimeDatabase.h"
#include "TextFile.h"

namespace {

// The type name of the program's documents, shown by file managers.
constexpr const char* SYX_TYPE_NAME = "Axe-Fx II SysEx file";
constexpr const char* REMOVED_GROUP = "[Removed Associations]";

std::string MimePackageText() {
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
               "  <mime-type type=\"") +
           SYX_MIME_TYPE +
           "\">\n"
           "    <comment>" +
           SYX_TYPE_NAME +
           "</comment>\n"
           "    <glob pattern=\"*.syx\" case-sensitive=\"false\"/>\n"
           "  </mime-type>\n"
           "</mime-info>\n";
}

std::string OwnDesktopFile() {
    return std::string(DESKTOP_ID) + ".desktop";
}

// mimeapps.list's text: empty when missing; nothing when it exists but cannot be read (and so
// must not be written over).
std::optional<std::string> ReadMimeApps(const std::filesystem::path& path) {
    if (std::optional<std::string> text = ReadTextFile(path))
        return text;
    std::error_code error;
    if (std::filesystem::exists(path, error) || error)
        return std::nullopt;
    return std::string();
}

}  // namespace

CSyxAssociation::CSyxAssociation(t_xdgdirs dirs, std::string programPath, IMimeDatabase& database)
    : m_dirs(std::move(dirs)), m_programPath(std::move(programPath)), m_database(database) {}

std::filesystem::path CSyxAssociation::MimePackagePath() const {
    return m_dirs.dataHome / "mime" / "packages" / (std::string(DESKTOP_ID) + ".xml");
}

std::filesystem::path CSyxAssociation::DesktopEntryPath() const {
    return m_dirs.dataHome / "applications" / OwnDesktopFile();
}

std::filesystem::path CSyxAssociation::MimeAppsPath() const {
    return m_dirs.configHome / "mimeapps.list";
}

bool CSyxAssociation::PackagedByTheSystem() const {
    std::error_code error;
    for (const std::filesystem::path& dir : m_dirs.dataDirs)
        if (std::filesystem::exists(dir / "applications" / OwnDesktopFile(), error))
            return true;
    return false;
}

bool CSyxAssociation::OwnedByAnotherProgram() const {
    const std::optional<std::string> text = ReadMimeApps(MimeAppsPath());
    if (!text)
        return false;
    const std::vector<std::string> defaults = CMimeAppsList(*text).Defaults(SYX_MIME_TYPE);
    return !defaults.empty() && defaults.front() != OwnDesktopFile();
}

void CSyxAssociation::RegisterShellFileTypes() {
    if (m_dirs.dataHome.empty() || m_dirs.configHome.empty() || m_programPath.empty())
        return;

    // An installed package declares the type and has the entry: no user-level copy of them,
    // which would shadow the package's own.
    if (!PackagedByTheSystem()) {
        const std::string package = MimePackageText();
        const bool packageChanged = ReadTextFile(MimePackagePath()) != package;
        if (!WriteTextFile(MimePackagePath(), package))
            return;
        if (packageChanged)
            m_database.Update(m_dirs.dataHome / "mime");
    }

    const t_desktopentry entry{
        "Toneferry",
        "Send Axe-Fx II presets, IRs and banks (.syx) and audition whole collections",
        m_programPath,
        {},
        "AudioVideo;Audio;Music;"};
    if (!PackagedByTheSystem() && !WriteTextFile(DesktopEntryPath(), DesktopEntryText(entry)))
        return;

    const std::optional<std::string> text = ReadMimeApps(MimeAppsPath());
    if (!text)
        return;
    CMimeAppsList list(*text);
    // A release earlier took the program off the type's choices: it is back on them.
    std::vector<std::string> removed = list.Entries(REMOVED_GROUP, SYX_MIME_TYPE);
    const size_t removedBefore = removed.size();
    std::erase(removed, OwnDesktopFile());
    if (removed.size() != removedBefore)
        list.SetEntries(REMOVED_GROUP, SYX_MIME_TYPE, removed);
    const std::vector<std::string> defaults = list.Defaults(SYX_MIME_TYPE);
    if (defaults.empty())
        list.SetDefaults(SYX_MIME_TYPE, {OwnDesktopFile()});
    // Otherwise ours already, or another program's: left as it is.
    if (list.Text() != *text)
        WriteTextFile(MimeAppsPath(), list.Text());
}

void CSyxAssociation::ReleaseShellFileTypes() {
    UnregisterShellFileTypes();
    if (m_dirs.configHome.empty())
        return;
    const std::optional<std::string> text = ReadMimeApps(MimeAppsPath());
    if (!text)
        return;
    CMimeAppsList list(*text);
    std::vector<std::string> removed = list.Entries(REMOVED_GROUP, SYX_MIME_TYPE);
    if (std::find(removed.begin(), removed.end(), OwnDesktopFile()) != removed.end())
        return;
    removed.push_back(OwnDesktopFile());
    list.SetEntries(REMOVED_GROUP, SYX_MIME_TYPE, removed);
    WriteTextFile(MimeAppsPath(), list.Text());
}

void CSyxAssociation::UnregisterShellFileTypes() {
    if (m_dirs.dataHome.empty() || m_dirs.configHome.empty())
        return;
    std::error_code error;
    std::filesystem::remove(DesktopEntryPath(), error);

    const std::optional<std::string> text = ReadMimeApps(MimeAppsPath());
    if (!text)
        return;
    CMimeAppsList list(*text);
    std::vector<std::string> defaults = list.Defaults(SYX_MIME_TYPE);
    if (!defaults.empty() && defaults.front() != OwnDesktopFile())
        return;
    if (!defaults.empty()) {
        defaults.erase(defaults.begin());
        list.SetDefaults(SYX_MIME_TYPE, defaults);
        if (!WriteTextFile(MimeAppsPath(), list.Text()) || !defaults.empty())
            return;  // the programs still listed for .syx files need the type
    }
    if (std::filesystem::remove(MimePackagePath(), error))
        m_database.Update(m_dirs.dataHome / "mime");
}
