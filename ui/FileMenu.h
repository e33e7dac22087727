#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

class ISettings;
class QAction;
class QMenu;
class QMenuBar;
class QWidget;

// The "&File" menu: open a file or archive, open a folder, open one of the last ten collections,
// start the collection's audition over, quit. Every open goes to the function the window gives, as
// a dropped path does; the file dialogs start in the folder last opened. The recent list lives in
// the settings file, newest first, as "Recent File 1" to "Recent File 10".
class FileMenu : public QObject {
    Q_OBJECT
  public:
    using OpenPath = std::function<bool(const QString& path)>;

    FileMenu(QMenuBar* bar, QWidget* dialogParent, ISettings& settings, OpenPath open,
             std::function<void()> startOver, std::function<void()> quit);

    // Puts `path` (absolute) first in the recent list, once, and saves the list.
    void AddRecent(const QString& path);
    QStringList Recent() const { return m_recent; }
    // Where the file dialogs start: the folder last opened, or the folder of the file last
    // opened; the home folder before any.
    QString StartFolder() const;

    void OpenFileOrArchive();
    void OpenFolder();

    static constexpr int MAX_RECENT = 10;
    static const char* const FILE_DIALOG_TITLE;
    static const char* const FOLDER_DIALOG_TITLE;

  private:
    void SaveRecent();
    void FillRecentMenu();
    void OpenRecent(const QString& path);

    QWidget* m_dialogParent;
    ISettings& m_settings;
    OpenPath m_open;
    QMenu* m_recentMenu = nullptr;
    QStringList m_recent;
};
