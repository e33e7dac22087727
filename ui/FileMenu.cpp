/*
 * Builds the File menu and keeps the list of recent paths behind its submenu. The constructor
 * loads that list from the settings before it fills the submenu, and the settings and the submenu
 * are then brought up to date after each change to the list. Both file dialogs and the recent
 * entries end in the same open callback, which gets the chosen path. The dialogs leave the list
 * alone: a path enters it through AddRecent.
 */
#include "FileMenu.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>

#include "common/Text.h"
#include "settings/Settings.h"

const char* const FileMenu::FILE_DIALOG_TITLE = "Open File or Archive";
const char* const FileMenu::FOLDER_DIALOG_TITLE = "Open Folder";

namespace {

// Keys count from 1: index 0 is "Recent File 1".
std::string RecentKey(int index) {
    return "Recent File " + std::to_string(index + 1);
}

}  // namespace

FileMenu::FileMenu(QMenuBar* bar, QWidget* dialogParent, ISettings& settings, OpenPath open,
                   std::function<void()> startOver, std::function<void()> quit)
    : QObject(bar), m_dialogParent(dialogParent), m_settings(settings), m_open(std::move(open)) {
    // Empty and repeated values are skipped, so gaps close up: with keys 1 and 3 filled and 2
    // empty, the list has two entries, and the next SaveRecent writes them to keys 1 and 2 and
    // blanks 3.
    for (int i = 0; i < MAX_RECENT; ++i) {
        const QString path = QString::fromStdString(m_settings.ReadString(RecentKey(i), ""));
        if (!path.isEmpty() && !m_recent.contains(path))
            m_recent.append(path);
    }

    QMenu* menu = bar->addMenu("&File");
    menu->setObjectName("fileMenu");
    QAction* openFile = menu->addAction("&Open File or Archive...");
    openFile->setObjectName("openFile");
    openFile->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    openFile->setToolTip("Open a .syx file, or a ZIP or RAR archive of them (Ctrl+O)");
    connect(openFile, &QAction::triggered, this, &FileMenu::OpenFileOrArchive);
    QAction* openFolder = menu->addAction("Open &Folder...");
    openFolder->setObjectName("openFolder");
    openFolder->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    openFolder->setToolTip(
        "Audition every .syx file in a folder and its subfolders "
        "(Ctrl+Shift+O)");
    connect(openFolder, &QAction::triggered, this, &FileMenu::OpenFolder);
    m_recentMenu = menu->addMenu("Open &Recent");
    m_recentMenu->setObjectName("recentMenu");
    FillRecentMenu();
    QAction* startOverAction = menu->addAction("&Start Over");
    startOverAction->setObjectName("startOver");
    startOverAction->setToolTip(
        "Forget where the audition of this collection was and what was marked, and start again "
        "at its first item");
    // The callback moves into the lambda because the parameter is gone once the constructor
    // returns.
    connect(startOverAction, &QAction::triggered, this,
            [startOver = std::move(startOver)] { startOver(); });
    menu->addSeparator();
    QAction* quitAction = menu->addAction("&Quit");
    quitAction->setObjectName("quit");
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quitAction, &QAction::triggered, this, [quit = std::move(quit)] { quit(); });
}

// Goes through the list from the newest entry and takes the first that still leads to a folder: a
// folder itself, or else the folder around the path. "/a/b.zip" gives "/a" even after b.zip has
// been deleted.
QString FileMenu::StartFolder() const {
    for (const QString& path : m_recent) {
        const QFileInfo info(path);
        if (info.isDir())
            return path;
        if (info.dir().exists())
            return info.absolutePath();
    }
    return QDir::homePath();
}

void FileMenu::OpenFileOrArchive() {
    QFileDialog dialog(m_dialogParent, FILE_DIALOG_TITLE, StartFolder(),
                       "SysEx files and archives (*.syx *.zip *.rar);;All files (*)");
    dialog.setObjectName("openFileDialog");
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        m_open(dialog.selectedFiles().first());
}

void FileMenu::OpenFolder() {
    QFileDialog dialog(m_dialogParent, FOLDER_DIALOG_TITLE, StartFolder());
    dialog.setObjectName("openFolderDialog");
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        m_open(dialog.selectedFiles().first());
}

void FileMenu::AddRecent(const QString& path) {
    // Removing the path first moves a known one to the front instead of listing it twice.
    m_recent.removeAll(path);
    m_recent.prepend(path);
    while (m_recent.size() > MAX_RECENT)
        m_recent.removeLast();
    SaveRecent();
    FillRecentMenu();
}

void FileMenu::SaveRecent() {
    // Writes every key, blank past the end of the list, or entries dropped from it would come back
    // at the next start.
    for (int i = 0; i < MAX_RECENT; ++i)
        m_settings.WriteString(RecentKey(i), i < m_recent.size() ? m_recent[i].toStdString() : "");
}

// The old entries go later: one of them may be the entry being triggered.
void FileMenu::FillRecentMenu() {
    for (QAction* old : m_recentMenu->actions()) {
        m_recentMenu->removeAction(old);
        // OpenRecent's `path` refers to the copy held by the triggered entry's lambda and is still
        // read after this refill, so the entry must outlive the call.
        old->deleteLater();
    }
    for (int i = 0; i < m_recent.size(); ++i) {
        const QString path = m_recent[i];
        // "&1" to "&9", then "1&0", so every entry has its own key.
        const QString number = i < 9 ? "&" + QString::number(i + 1) : "1&0";
        QString shown = QString::fromStdString(VisibleText(path.toStdString()));
        // Doubled so that an ampersand in a path shows as itself and does not become a shortcut
        // key: "R&B.syx" goes in as "R&&B.syx". The number is added afterwards and keeps its
        // single one.
        shown.replace("&", "&&");
        QAction* entry = m_recentMenu->addAction(number + "  " + shown);
        entry->setData(path);
        connect(entry, &QAction::triggered, this, [this, path] { OpenRecent(path); });
    }
    m_recentMenu->setEnabled(!m_recent.isEmpty());
}

// A path that has gone since leaves the list; the open function says why in the status line.
void FileMenu::OpenRecent(const QString& path) {
    if (!QFileInfo::exists(path)) {
        m_recent.removeAll(path);
        SaveRecent();
        FillRecentMenu();
    }
    m_open(path);
}
