#pragma once

#include <string>

#include "Shortcut.h"
#include "SyxAssociation.h"
#include "XdgDirs.h"

// What start-up does to the desktop: the "Open With" entries made when missing, and the .syx
// association applied from the stored choice.
class CShellIntegration {
  public:
    CShellIntegration(const t_xdgdirs& dirs, std::string programPath, IMimeDatabase& database);

    // "AxeFX scratchpad" (the file alone) and "AxeFX slot" ("/slot" before the file), "Open With"
    // entries only (NoDisplay), each made when missing or not as it would be written now: one the
    // user deleted comes back, one that starts another copy of the program (a build folder, an
    // older place) is rewritten for this one.
    void MakeMissingShortcuts();
    // Registers the association when `associate` is set. Otherwise leaves it as it is: a default
    // the user chose for the program stays, and only the user's own switch releases it. Either
    // way the "Open With" entries are offered for .syx files while a default stands before them
    // (CSyxAssociation::OfferOpenWithEntries).
    void ApplyAssociation(bool associate);

    CSyxAssociation& Association() { return m_association; }

    static constexpr const char* SCRATCHPAD_SHORTCUT = "AxeFX scratchpad";
    static constexpr const char* SLOT_SHORTCUT = "AxeFX slot";

  private:
    std::string m_programPath;
    CShortcut m_shortcut;
    CSyxAssociation m_association;
};
