#include "ToneferryApp.h"

#include <filesystem>
#include <system_error>

#include "CommandLine.h"
#include "desktop/ShellIntegration.h"
#include "sysex/Sysex.h"

const char* const TEXT_CANNOT_CONNECT =
    "Could not connect to AxeFX, verify its connection and it's powered on !";

namespace {

// The absolute, normalised form of a path, without a final "/" (so "dir/" and "dir" are one).
std::string FullPath(const std::string& path) {
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(path, error);
    if (error)
        full = path;
    full = full.lexically_normal();
    if (!full.has_filename() && full.has_relative_path())
        full = full.parent_path();
    return full.string();
}

}  // namespace

CDocumentManager::OpenResult CDocumentManager::OpenDocumentFile(const std::string& path,
                                                                OpenOrigin origin) {
    const std::string full = FullPath(path);
    // A path whose collection the document has since let go (a failed open closed it, or an
    // AxeChange listing took its place) opens again.
    if (!m_pathName.empty() && full == m_pathName && m_doc.HoldsOpenedPath())
        return OpenResult::AlreadyOpen;
    if (!m_doc.OnOpenDocument(path, origin))
        return OpenResult::Failed;
    m_pathName = full;
    if (m_opened)
        m_opened(full);
    return OpenResult::Opened;
}

CToneferryApp::CToneferryApp(std::unique_ptr<IMidiBackend> backend, IUserPrompts& prompts)
    : m_link(std::move(backend), prompts), m_prompts(prompts) {}

CToneferryApp::~CToneferryApp() {
    // The document goes first: it may still refer to the link.
    m_documents.reset();
    m_doc.reset();
}

bool CToneferryApp::InitInstance(const std::vector<std::string>& arguments,
                                 IMainWindowFactory& windows) {
    if (!m_link.Connect()) {
        m_prompts.MessageBox(TEXT_CANNOT_CONNECT, MessageKind::Error);
        return false;
    }

    const t_commandline command = ParseCommandLine(arguments);
    for (int i = 0; i < command.slotMenus; ++i) {
        const int slots = UserCabSlotCount(m_link.Model());
        const int chosen = m_prompts.PopupSlotMenu(slots);
        if (chosen <= 0)
            return false;
        m_cabSlot = chosen - 1;
    }

    m_nStartupCommand = command.path.empty() ? 0 : 1;
    m_doc = std::make_unique<CToneferryDoc>(m_link, m_prompts, m_cabSlot);
    m_doc->SetAuditionStore(m_store, m_storeProblems);
    m_documents = std::make_unique<CDocumentManager>(*m_doc);
    if (!windows.CreateMainWindow(*m_documents))
        return false;
    if (m_shell) {
        m_shell->MakeMissingShortcuts();
        m_shell->ApplyAssociation(windows.AssociateSyxFiles());
    }
    windows.ShowMainWindow();

    // A folder without a .syx file keeps the window open: its status line says so, and another
    // collection can be opened from there.
    std::error_code error;
    if (m_nStartupCommand &&
        m_documents->OpenDocumentFile(command.path, OpenOrigin::CommandLine) ==
            CDocumentManager::OpenResult::Failed &&
        !std::filesystem::is_directory(command.path, error)) {
        m_startupError = "toneferry: cannot open \"" + command.path + "\": " +
                         (std::filesystem::exists(command.path, error)
                              ? "not a .syx file, folder or archive that can be read"
                              : "no such file or folder");
        return false;
    }
    return true;
}
