#include <QApplication>
#include <filesystem>
#include <iostream>
#include <memory>

#include "CommandLine.h"
#include "MainWindow.h"
#include "ProgramIcon.h"
#include "QtSettings.h"
#include "QtUserPrompts.h"
#include "ToneferryApp.h"
#include "common/TimeZone.h"
#include "desktop/MimeDatabase.h"
#include "desktop/ShellIntegration.h"
#include "desktop/XdgDirs.h"
#include "link/MidiBackendFactory.h"
#include "state/SqliteAuditionStore.h"

namespace {

class QtMainWindowFactory : public IMainWindowFactory {
  public:
    QtMainWindowFactory(CDeviceLink& link, ISettings& settings, ISyxAssociation& association)
        : m_link(link), m_settings(settings), m_association(association) {}
    bool CreateMainWindow(CDocumentManager& documents) override {
        m_window = std::make_unique<MainWindow>(documents, m_link, m_settings);
        m_window->SetSyxAssociation(&m_association);
        return true;
    }
    void ShowMainWindow() override {
        m_window->show();
        m_window->repaint();
    }
    bool AssociateSyxFiles() const override { return m_window->AssociateSyxFiles(); }

  private:
    CDeviceLink& m_link;
    ISettings& m_settings;
    ISyxAssociation& m_association;
    std::unique_ptr<MainWindow> m_window;
};

}  // namespace

int main(int argc, char* argv[]) {
    // Before any thread starts: opening a ZIP archive converts every member's time.
    SettleTimeZone();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // Answered before anything else starts: no display, device or settings needed.
    const t_commandline command = ParseCommandLine(arguments);
    if (command.help || command.version) {
        std::cout << (command.help ? UsageText() : VersionText());
        return 0;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName("Toneferry");
    QApplication::setOrganizationName("Toneferry");
    QApplication::setDesktopFileName("org.toneferry.Toneferry");
    QApplication::setWindowIcon(ProgramIcon());

    QtUserPrompts prompts;
    QtSettings settings;
    CUpdateMimeDatabase mimeDatabase;
    CShellIntegration shell(t_xdgdirs::FromEnvironment(), ProgramFilePath(), mimeDatabase);
    // Each collection's audition is kept as it goes, so that a crash or a power cut loses
    // nothing; a store that cannot be used is said once, and the program goes on without it.
    const std::filesystem::path stateHome = XdgStateHome();
    std::unique_ptr<CSqliteAuditionStore> store;
    if (!stateHome.empty())
        store = std::make_unique<CSqliteAuditionStore>(
            (stateHome / "Toneferry" / "auditions.db").string());
    CToneferryApp app(CreateMidiBackend(), prompts);
    app.SetShellIntegration(&shell);
    app.SetAuditionStore(store.get(), [](const std::string& problem) {
        std::cerr << "toneferry: " << problem << std::endl;
    });
    // Declared after the application object: the window goes first, writing its settings while
    // the document it shows still exists.
    QtMainWindowFactory windows(app.Link(), settings, shell.Association());
    if (!app.InitInstance(arguments, windows)) {
        if (!app.StartupError().empty())
            std::cerr << app.StartupError() << std::endl;
        return 1;
    }
    return QApplication::exec();
}
