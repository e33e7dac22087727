/*
 * Joins the "Open With" entry files to the .syx association, so that both use the same program
 * path and the same desktop ids.
 */
#include "ShellIntegration.h"

// m_association copies the path from the member, since the parameter has been moved from by then;
// m_programPath must stay declared before it.
CShellIntegration::CShellIntegration(const t_xdgdirs& dirs, std::string programPath,
                                     IMimeDatabase& database)
    : m_programPath(std::move(programPath)),
      m_shortcut(dirs.dataHome.empty() ? std::filesystem::path() : dirs.dataHome / "applications"),
      m_association(dirs, m_programPath, database) {
    m_association.SetOpenWithEntries({m_shortcut.EntryPath(SCRATCHPAD_SHORTCUT).filename().string(),
                                      m_shortcut.EntryPath(SLOT_SHORTCUT).filename().string()});
}

void CShellIntegration::MakeMissingShortcuts() {
    m_shortcut.m_strArguments.clear();
    if (!m_shortcut.IsCurrent(m_programPath, SCRATCHPAD_SHORTCUT, ""))
        m_shortcut.Create(m_programPath, SCRATCHPAD_SHORTCUT, "");
    // Both IsCurrent and Create read this member, so it must be set before the pair of calls.
    m_shortcut.m_strArguments = "/slot";
    if (!m_shortcut.IsCurrent(m_programPath, SLOT_SHORTCUT, ""))
        m_shortcut.Create(m_programPath, SLOT_SHORTCUT, "");
    m_shortcut.m_strArguments.clear();
}

void CShellIntegration::ApplyAssociation(bool associate) {
    if (associate)
        m_association.RegisterShellFileTypes();
    else
        m_association.OfferOpenWithEntries();
}
