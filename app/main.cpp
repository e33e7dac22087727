#include <QApplication>
#include <memory>

#include "MainWindow.h"
#include "QtUserPrompts.h"
#include "ToneferryApp.h"
#include "link/RtMidiBackend.h"

namespace {

class QtMainWindowFactory : public IMainWindowFactory {
  public:
    explicit QtMainWindowFactory(CDeviceLink& link) : m_link(link) {}
    bool CreateMainWindow(CToneferryDoc& doc) override {
        m_window = std::make_unique<MainWindow>(doc, m_link);
        return true;
    }
    void ShowMainWindow() override {
        m_window->show();
        m_window->repaint();
    }

  private:
    CDeviceLink& m_link;
    std::unique_ptr<MainWindow> m_window;
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Toneferry");
    QApplication::setOrganizationName("Toneferry");

    QtUserPrompts prompts;
    CToneferryApp app(std::make_unique<RtMidiBackend>(), prompts);
    QtMainWindowFactory windows(app.m_link);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!app.InitInstance(arguments, windows))
        return 1;
    return QApplication::exec();
}
