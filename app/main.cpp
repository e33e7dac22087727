/*
 * Builds the program's objects as locals of main, joined by reference, and hands the app object a
 * factory through which it can have the window made and shown; the event loop runs only once
 * InitInstance succeeds.
 */
#include <QApplication>
#include <QIcon>
#include <memory>

#include "MainWindow.h"
#include "QtSettings.h"
#include "QtUserPrompts.h"
#include "ToneferryApp.h"
#include "link/RtMidiBackend.h"

namespace {

class QtMainWindowFactory : public IMainWindowFactory {
  public:
    QtMainWindowFactory(CDeviceLink& link, ISettings& settings)
        : m_link(link), m_settings(settings) {}
    bool CreateMainWindow(CDocumentManager& documents) override {
        m_window = std::make_unique<MainWindow>(documents, m_link, m_settings);
        return true;
    }
    // Needs an earlier CreateMainWindow, since m_window is null until then.
    void ShowMainWindow() override {
        m_window->show();
        // Paints at once instead of leaving it to the event loop.
        m_window->repaint();
    }

  private:
    CDeviceLink& m_link;
    ISettings& m_settings;
    std::unique_ptr<MainWindow> m_window;
};

}  // namespace

int main(int argc, char* argv[]) {
    // Comes first because Qt needs it before any widget, and so is destroyed last.
    QApplication application(argc, argv);
    QApplication::setApplicationName("Toneferry");
    QApplication::setOrganizationName("Toneferry");
    QApplication::setDesktopFileName("org.toneferry.Toneferry");
    QApplication::setWindowIcon(QIcon::fromTheme("org.toneferry.Toneferry"));

    QtUserPrompts prompts;
    QtSettings settings;
    CToneferryApp app(std::make_unique<RtMidiBackend>(), prompts);
    // Declared after the application object: the window goes first, writing its settings while
    // the document it shows still exists.
    QtMainWindowFactory windows(app.m_link, settings);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!app.InitInstance(arguments, windows))
        return 1;
    return QApplication::exec();
}
