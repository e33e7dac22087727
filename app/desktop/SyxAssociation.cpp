/*
 * Ties .syx files to the program through three user files: a MIME package that defines the type,
 * the program's desktop entry, and mimeapps.list, which names defaults and offered applications.
 * Registering writes them in that order and stops at the first failure, so mimeapps.list does not
 * come to name an entry that could not be written. Unregistering drops the entry, then the list's
 * mentions, and the type last. The paths that edit the list pass through UpdateOpenWithOffers,
 * which needs the ids given to SetOpenWithEntries beforehand.
 */
#include "SyxAssociation.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "DesktopEntry.h"
#include "MimeAppsList.h"
#include "MimeDatabase.h"
#include "TextFile.h"

namespace {

constexpr const char* REMOVED_GROUP = "[Removed Associations]";
constexpr const char* ADDED_GROUP = "[Added Associations]";

std::string OwnDesktopFile() {
    return std::string(DESKTOP_ID) + ".desktop";
}

// mimeapps.list's text: empty when missing; nothing when it exists but cannot be read (and so
// must not be written over).
std::optional<std::string> ReadMimeApps(const std::filesystem::path& path) {
    if (std::optional<std::string> text = ReadTextFile(path))
        return text;
    std::error_code error;
    // A failed check counts as "exists": only a file known to be missing may be treated as empty
    // and created.
    if (std::filesystem::exists(path, error) || error)
        return std::nullopt;
    return std::string();
}

}  // namespace

// The type is spelled out in this text and must stay equal to SYX_MIME_TYPE, under which the list
// is read and written.
std::string CSyxAssociation::MimePackageText() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
           "  <mime-type type=\"application/x-axefx-syx\">\n"
           "    <comment>Axe-Fx II SysEx file</comment>\n"
           "    <!-- Known by content: the device's files begin with F0 and\n"
           "         Fractal Audio's manufacturer id 00 01 74. -->\n"
           "    <magic priority=\"50\">\n"
           "      <match type=\"string\" value=\"\\xf0\\x00\\x01\\x74\" offset=\"0\"/>\n"
           "    </magic>\n"
           "    <!-- The name alone is a weak hint. -->\n"
           "    <glob pattern=\"*.syx\" weight=\"10\"/>\n"
           "  </mime-type>\n"
           "  <!-- Other SysEx files keep the type they would have without this\n"
           "       file: a name that one type alone claims decides unread, so the\n"
           "       name is claimed twice and the content decides. -->\n"
           "  <mime-type type=\"application/octet-stream\">\n"
           "    <glob pattern=\"*.syx\" weight=\"20\"/>\n"
           "  </mime-type>\n"
           "</mime-info>\n";
}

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

// Looks in dataDirs alone, not in dataHome, where RegisterShellFileTypes writes the program's own
// entry.
bool CSyxAssociation::PackagedByTheSystem() const {
    std::error_code error;
    for (const std::filesystem::path& dir : m_dirs.dataDirs)
        if (std::filesystem::exists(dir / "applications" / OwnDesktopFile(), error))
            return true;
    return false;
}

// Only the first default counts, installed or not: with "other;own" the answer is true, with
// "own;other" or no default it is false. A list that cannot be read also gives false.
bool CSyxAssociation::OwnedByAnotherProgram() const {
    const std::optional<std::string> text = ReadMimeApps(MimeAppsPath());
    if (!text)
        return false;
    const std::vector<std::string> defaults = CMimeAppsList(*text).Defaults(SYX_MIME_TYPE);
    return !defaults.empty() && defaults.front() != OwnDesktopFile();
}

void CSyxAssociation::SetOpenWithEntries(std::vector<std::string> desktopIds) {
    m_openWith = std::move(desktopIds);
}

// The user's folder is tried first, then the system ones; a folder that cannot be checked counts
// as not having the entry.
bool CSyxAssociation::Installed(const std::string& desktopId) const {
    std::error_code error;
    if (std::filesystem::exists(m_dirs.dataHome / "applications" / desktopId, error))
        return true;
    for (const std::filesystem::path& dir : m_dirs.dataDirs)
        if (std::filesystem::exists(dir / "applications" / desktopId, error))
            return true;
    return false;
}

void CSyxAssociation::UpdateOpenWithOffers(CMimeAppsList& list) const {
    // A desktop takes the first default it finds installed; only without one does it fall back
    // on the type's applications, the first of them first.
    const std::vector<std::string> defaults = list.Defaults(SYX_MIME_TYPE);
    // The "Open With" ids themselves do not count here, nor do defaults whose entry file is gone.
    const bool defaultFirst =
        std::any_of(defaults.begin(), defaults.end(), [this](const std::string& id) {
            return std::find(m_openWith.begin(), m_openWith.end(), id) == m_openWith.end() &&
                   Installed(id);
        });
    const std::vector<std::string> before = list.Entries(ADDED_GROUP, SYX_MIME_TYPE);
    std::vector<std::string> added = before;
    // Taking the ids out first and adding them again at the end keeps repeated calls from piling
    // up duplicates. With a default in front, "x;slot" becomes "x;scratchpad;slot"; without one it
    // becomes "x".
    std::erase_if(added, [this](const std::string& id) {
        return std::find(m_openWith.begin(), m_openWith.end(), id) != m_openWith.end();
    });
    if (defaultFirst)
        added.insert(added.end(), m_openWith.begin(), m_openWith.end());
    if (added != before)
        list.SetEntries(ADDED_GROUP, SYX_MIME_TYPE, added);
}

void CSyxAssociation::OfferOpenWithEntries() {
    if (m_dirs.configHome.empty())
        return;
    const std::optional<std::string> text = ReadMimeApps(MimeAppsPath());
    if (!text)
        return;
    CMimeAppsList list(*text);
    UpdateOpenWithOffers(list);
    // Compared with the old text after the same split and join, not with the raw text: a missing
    // final newline alone must not cause a write.
    if (list.Text() != CMimeAppsList(*text).Text())
        WriteTextFile(MimeAppsPath(), list.Text());
}

void CSyxAssociation::RegisterShellFileTypes() {
    if (m_dirs.dataHome.empty() || m_dirs.configHome.empty() || m_programPath.empty())
        return;

    // An installed package defines the type and has the entry: no user-level copy of them,
    // which would shadow the package's own.
    if (!PackagedByTheSystem()) {
        const std::string package = MimePackageText();
        // Has to be read before the write below, after which the two would always match. The
        // database is rebuilt only for a new or changed package.
        const bool packageChanged = ReadTextFile(MimePackagePath()) != package;
        if (!WriteTextFile(MimePackagePath(), package))
            return;
        if (packageChanged)
            m_database.Update(m_dirs.dataHome / "mime");
    }

    // noDisplay stays false, so unlike the "Open With" entries this one appears among the
    // programs.
    const t_desktopentry entry{
        "Toneferry",
        "Send Axe-Fx II presets, IRs and banks (.syx) and audition whole collections",
        m_programPath,
        {},
        "AudioVideo;Audio;Music;"};
    if (!PackagedByTheSystem() && !WriteTextFile(DesktopEntryPath(), DesktopEntryText(entry)))
        return;

    // Reached only once the entry is in place, because Installed, called through
    // UpdateOpenWithOffers, looks for its file.
    const std::optional<std::string> text = ReadMimeApps(MimeAppsPath());
    if (!text)
        return;
    CMimeAppsList list(*text);
    // An earlier version took the program off the type's choices when the switch went off.
    std::vector<std::string> removed = list.Entries(REMOVED_GROUP, SYX_MIME_TYPE);
    if (std::erase(removed, OwnDesktopFile()) > 0)
        list.SetEntries(REMOVED_GROUP, SYX_MIME_TYPE, removed);
    // Only a type without any default gets the program as its default, so an existing choice is
    // not replaced.
    if (list.Defaults(SYX_MIME_TYPE).empty())
        list.SetDefaults(SYX_MIME_TYPE, {OwnDesktopFile()});
    // Otherwise ours already, or another program's: left as it is. Either way the program is
    // among the type's applications ("Open With"), after those listed before it.
    std::vector<std::string> added = list.Entries(ADDED_GROUP, SYX_MIME_TYPE);
    if (std::find(added.begin(), added.end(), OwnDesktopFile()) == added.end()) {
        added.push_back(OwnDesktopFile());
        list.SetEntries(ADDED_GROUP, SYX_MIME_TYPE, added);
    }
    // Runs after the program has been added, so that newly offered "Open With" entries are listed
    // behind it.
    UpdateOpenWithOffers(list);
    if (list.Text() != CMimeAppsList(*text).Text())
        WriteTextFile(MimeAppsPath(), list.Text());
}

void CSyxAssociation::UnregisterShellFileTypes() {
    if (m_dirs.dataHome.empty() || m_dirs.configHome.empty())
        return;
    std::error_code error;
    // Goes before the list is updated, so that a user-level entry on its way out no longer counts
    // as an installed default.
    std::filesystem::remove(DesktopEntryPath(), error);

    const std::optional<std::string> text = ReadMimeApps(MimeAppsPath());
    if (!text)
        return;
    CMimeAppsList list(*text);
    std::vector<std::string> defaults = list.Defaults(SYX_MIME_TYPE);
    // Only a leading default is released: "own;other" becomes "other", while "other;own" stays as
    // it is.
    if (!defaults.empty() && defaults.front() == OwnDesktopFile()) {
        defaults.erase(defaults.begin());
        list.SetDefaults(SYX_MIME_TYPE, defaults);
    }
    std::vector<std::string> added = list.Entries(ADDED_GROUP, SYX_MIME_TYPE);
    if (std::erase(added, OwnDesktopFile()) > 0)
        list.SetEntries(ADDED_GROUP, SYX_MIME_TYPE, added);
    UpdateOpenWithOffers(list);
    // If the list could not be saved, the file on disk may still name the type, so its package is
    // kept.
    if (list.Text() != CMimeAppsList(*text).Text() && !WriteTextFile(MimeAppsPath(), list.Text()))
        return;
    // The programs still the type's defaults need the type.
    if (list.Defaults(SYX_MIME_TYPE).empty() && std::filesystem::remove(MimePackagePath(), error))
        m_database.Update(m_dirs.dataHome / "mime");
}
