#pragma once

#include <filesystem>
#include <string>

#include "XdgDirs.h"

class IMimeDatabase;

// Ties .syx files to the program, or unties them. Failures are not reported: the association is
// then simply missing, and the program goes on.
class ISyxAssociation {
  public:
    virtual ~ISyxAssociation() = default;
    virtual void RegisterShellFileTypes() = 0;
    virtual void UnregisterShellFileTypes() = 0;
    // The user turned the association off: removed as above, and the program's entry is also
    // taken off the .syx files' "Open" choices, so an installed package's entry stops opening
    // them.
    virtual void ReleaseShellFileTypes() { UnregisterShellFileTypes(); }
};

// The .syx association of the desktop, for the current user:
// - the MIME type of *.syx, in $XDG_DATA_HOME/mime/packages;
// - the program's desktop entry, in $XDG_DATA_HOME/applications;
// - the program as the type's default application, in $XDG_CONFIG_HOME/mimeapps.list.
// The default is taken only when the type has none or has the program already, and given back
// only then: a program the user chose for .syx files keeps them, and the type it relies on stays.
class CSyxAssociation : public ISyxAssociation {
  public:
    CSyxAssociation(t_xdgdirs dirs, std::string programPath, IMimeDatabase& database);

    // Writes the three in that order; a step that fails ends it there.
    void RegisterShellFileTypes() override;
    // Removes the desktop entry; then, unless another program is the default, the default and
    // the MIME type.
    void UnregisterShellFileTypes() override;
    // Unregisters, then lists the program's entry under [Removed Associations] for the type.
    // Registering again takes it off that list.
    void ReleaseShellFileTypes() override;

    // True when an installed package provides the program's desktop entry (in $XDG_DATA_DIRS).
    bool PackagedByTheSystem() const;
    // True when mimeapps.list names another program first for .syx files.
    bool OwnedByAnotherProgram() const;

    std::filesystem::path MimePackagePath() const;
    std::filesystem::path DesktopEntryPath() const;
    std::filesystem::path MimeAppsPath() const;

  private:
    t_xdgdirs m_dirs;
    std::string m_programPath;
    IMimeDatabase& m_database;
};
