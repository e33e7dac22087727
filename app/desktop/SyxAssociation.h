#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "XdgDirs.h"

class CMimeAppsList;
class IMimeDatabase;

// Ties .syx files to the program, or unties them. Failures are not reported: the association is
// then simply missing, and the program goes on.
class ISyxAssociation {
  public:
    virtual ~ISyxAssociation() = default;
    virtual void RegisterShellFileTypes() = 0;
    virtual void UnregisterShellFileTypes() = 0;
    // The user turned the association off.
    virtual void ReleaseShellFileTypes() { UnregisterShellFileTypes(); }
};

// The .syx association of the desktop, for the current user:
// - the MIME type of Axe-Fx II files, known by their first bytes (F0 00 01 74), in
//   $XDG_DATA_HOME/mime/packages;
// - the program's desktop entry, in $XDG_DATA_HOME/applications;
// - the program as the type's default application, and among the type's applications, in
//   $XDG_CONFIG_HOME/mimeapps.list.
// No desktop entry of the program declares the type itself: only mimeapps.list ties them, so that
// nothing of the program's becomes the type's default by its being there (a desktop falls back
// on the type's first application when it has no default). The default is taken only when the
// type has none, and given back only when it is the program's: a program the user chose for .syx
// files keeps them, and the type it relies on stays.
class CSyxAssociation : public ISyxAssociation {
  public:
    CSyxAssociation(t_xdgdirs dirs, std::string programPath, IMimeDatabase& database);

    // The desktop ids of the program's "Open With" entries (OfferOpenWithEntries).
    void SetOpenWithEntries(std::vector<std::string> desktopIds);

    // Writes the three in that order; a step that fails ends it there.
    void RegisterShellFileTypes() override;
    // Removes the desktop entry and the program from the type's applications; then, unless
    // another program is the default, the default and the MIME type.
    void UnregisterShellFileTypes() override;
    // Lists the "Open With" entries among the type's applications, after the others, while the
    // type has a default that a desktop finds (an installed entry's, not one of them), and takes
    // them off the list when it has none: listed without a default before them, the first of
    // them would become the default.
    void OfferOpenWithEntries();

    // True when an installed package provides the program's desktop entry (in $XDG_DATA_DIRS).
    bool PackagedByTheSystem() const;
    // True when mimeapps.list names another program first for .syx files.
    bool OwnedByAnotherProgram() const;

    std::filesystem::path MimePackagePath() const;
    std::filesystem::path DesktopEntryPath() const;
    std::filesystem::path MimeAppsPath() const;

    // The MIME type's definition, as the package installs it and the association writes it.
    static std::string MimePackageText();

  private:
    // Lists or unlists the "Open With" entries in `list` (OfferOpenWithEntries).
    void UpdateOpenWithOffers(CMimeAppsList& list) const;
    // True when a desktop entry of that id is installed for the user or the system.
    bool Installed(const std::string& desktopId) const;

    t_xdgdirs m_dirs;
    std::string m_programPath;
    IMimeDatabase& m_database;
    std::vector<std::string> m_openWith;
};
