#include "ToneferryApp.h"

#include "CommandLine.h"
#include "sysex/Sysex.h"

const char* const TEXT_CANNOT_CONNECT =
    "Could not connect to AxeFX, verify its connection and it's powered on !";

CToneferryApp::CToneferryApp(std::unique_ptr<IMidiBackend> backend, IUserPrompts& prompts)
    : m_link(std::move(backend), prompts), m_prompts(prompts) {}

CToneferryApp::~CToneferryApp() {
    // The document goes first: it may still refer to the link.
    m_doc.reset();
}

bool CToneferryApp::InitInstance(const std::vector<std::string>& arguments,
                                 IMainWindowFactory& windows) {
    if (!m_link.Connect()) {
        m_prompts.MessageBox(TEXT_CANNOT_CONNECT);
        return false;
    }

    const t_commandline command = ParseCommandLine(arguments);
    for (int i = 0; i < command.slotMenus; ++i) {
        const int slots = m_link.Model() == MODEL_AXEFX_II_XL ? 512 : 100;
        const int chosen = m_prompts.PopupSlotMenu(slots);
        if (chosen <= 0)
            return false;
        m_link.UseSlot(chosen - 1);
    }

    m_nStartupCommand = command.path.empty() ? 0 : 1;
    m_doc = std::make_unique<CToneferryDoc>(m_link, m_prompts, m_nStartupCommand);
    if (!windows.CreateMainWindow(*m_doc))
        return false;
    windows.ShowMainWindow();

    if (m_nStartupCommand && !m_doc->OnOpenDocument(command.path))
        return false;
    return true;
}
