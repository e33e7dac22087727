#include "MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <iostream>

#include "AboutDialog.h"
#include "BankAuditionDialog.h"
#include "FileMenu.h"
#include "ItemListPane.h"
#include "PushPinButton.h"
#include "SelectionDlg.h"
#include "StatusLabel.h"
#include "ToneferryApp.h"
#include "WindowInput.h"
#include "common/Text.h"
#include "desktop/SyxAssociation.h"
#include "document/ToneferryDoc.h"
#include "settings/Settings.h"

const char* const MainWindow::CAPTION = "Toneferry 1.0.6";

namespace {

// How often a close asked for during an operation is tried again.
constexpr int CLOSE_RETRY_MS = 50;

// The paths of the local files and folders among dropped URLs, in their order.
QStringList LocalPaths(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    return paths;
}

// The first entry of the list that begins with `text` (letter case aside), as a drop-down list
// selects a string; -1 when none does.
int FindEntryStartingWith(const QComboBox& list, const QString& text) {
    if (text.isEmpty())
        return -1;
    for (int i = 0; i < list.count(); ++i)
        if (list.itemText(i).startsWith(text, Qt::CaseInsensitive))
            return i;
    return -1;
}

}  // namespace

MainWindow::MainWindow(CDocumentManager& documents, CDeviceLink& link, ISettings& settings,
                       QWidget* parent)
    : QMainWindow(parent),
      m_documents(documents),
      m_doc(documents.Document()),
      m_link(link),
      m_settings(settings) {
    setWindowTitle(CAPTION);
    m_strCabBlock = m_settings.ReadString(SETTING_CAB_BLOCK, "1");
    // Off unless the user turned it on: a first start claims no file type.
    m_bAssociate = m_settings.ReadInt(SETTING_ASSOCIATE, 0) != 0;

    m_autoAdvanceTimer = new QTimer(this);
    m_autoAdvanceTimer->setObjectName("autoAdvanceTimer");
    connect(m_autoAdvanceTimer, &QTimer::timeout, this, &MainWindow::OnAutoAdvanceTimer);
    m_closeTimer = new QTimer(this);
    m_closeTimer->setObjectName("closeTimer");
    m_closeTimer->setSingleShot(true);
    m_closeTimer->setInterval(CLOSE_DELAY_MS);
    connect(m_closeTimer, &QTimer::timeout, this, &MainWindow::OnCloseTimer);
    m_closeRetry = new QTimer(this);
    m_closeRetry->setObjectName("closeRetry");
    m_closeRetry->setInterval(CLOSE_RETRY_MS);
    connect(m_closeRetry, &QTimer::timeout, this, &MainWindow::OnCloseRetry);

    CreateForm();
    CreateMenu();
    CreateItemList();
    UpdateControlsFromMembers();
    m_pin->SetPinned(m_settings.ReadInt(SETTING_PINNED, 0) != 0);
    ConnectControls();

    // Caption, system menu, minimise and close only. The form alone keeps its size; with the item
    // list the window is resized by its border, and the list takes the room (FitToItemList).
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint |
                   (m_pin->IsPinned() ? Qt::WindowStaysOnTopHint : Qt::WindowFlags()));
    FitToItemList();
    setAcceptDrops(true);

    m_keys = new CommandKeyFilter(this, [this](const QKeyEvent& key) { OnCommandKey(key); });
    qApp->installEventFilter(m_keys);
    // Installed last, so it sees the input first.
    m_siteWaitInput =
        new SiteWaitInput(this, m_doc, [this](QWidget* widget) { return ListingOf(widget); });
    qApp->installEventFilter(m_siteWaitInput);
    // Sees every key before the others, and takes none.
    m_heldKeys = new HeldKeys(this, m_doc.StepKeys());
    qApp->installEventFilter(m_heldKeys);

    m_link.SetProgressListener([this](size_t sent, size_t total) { OnSendProgress(sent, total); });
    // An unusable address is said once here; the switches say it again when used.
    const std::string host = m_settings.ReadAsWritten(SETTING_AXECHANGE_HOST, "");
    if (!m_doc.SetAxeChangeHost(host))
        std::cerr << "toneferry: the \"" << SETTING_AXECHANGE_HOST << "\" setting \"" << host
                  << "\" is not a host, host:port, or http:// or https:// address; AxeChange "
                     "will not be reached"
                  << std::endl;
    // While a request waits, the window repaints and its timers tick; the document refuses
    // whatever would start another operation meanwhile.
    m_doc.SetSiteWaitHandler([] {
        QCoreApplication::processEvents();
        return true;
    });
    m_bankAudition = std::make_unique<QtBankAudition>(this, m_link, m_doc.StepKeys());
    m_doc.SetBankAuditionWindow(m_bankAudition.get());
    m_markedFilesOffer = std::make_unique<QtMarkedFilesOffer>(this, m_doc, m_settings, m_prompts);
    m_doc.SetMarkedFilesOffer(m_markedFilesOffer.get());
    m_doc.SetView(this);
    m_documents.SetOpenedListener([this](const std::string& path) { OnOpened(path); });
}

MainWindow::~MainWindow() {
    m_documents.SetOpenedListener(nullptr);
    qApp->removeEventFilter(m_heldKeys);
    qApp->removeEventFilter(m_siteWaitInput);
    qApp->removeEventFilter(m_keys);
    while (m_waitCursors > 0)
        ShowWaitCursor(false);
    m_link.SetProgressListener(nullptr);
    m_doc.SetSiteWaitHandler(nullptr);
    m_doc.SetBankAuditionWindow(nullptr);
    m_doc.SetMarkedFilesOffer(nullptr);
    m_doc.SetView(nullptr);
    UpdateMembersFromControls();
    m_settings.WriteString(SETTING_CAB_BLOCK, m_strCabBlock);
    m_settings.WriteInt(SETTING_ASSOCIATE, m_bAssociate ? 1 : 0);
    m_settings.WriteInt(SETTING_PINNED, m_pin->IsPinned() ? 1 : 0);
    m_settings.WriteInt(SETTING_ITEM_LIST, m_showItemList->isChecked() ? 1 : 0);
    if (m_showItemList->isChecked())
        m_listSize = size();
    if (m_listSize.isValid()) {
        m_settings.WriteInt(SETTING_ITEM_LIST_WIDTH, m_listSize.width());
        m_settings.WriteInt(SETTING_ITEM_LIST_HEIGHT, m_listSize.height());
    }
    m_settings.WriteString(SETTING_ITEM_LIST_COLUMNS, m_itemList->ColumnWidths().toStdString());
}

// ---------------------------------------------------------------------------------------------
// The form

void MainWindow::CreateForm() {
    m_form = CreateMainForm(this, m_link.Model(), m_controls);
    setCentralWidget(m_form);
    m_status = m_form->findChild<StatusLabel*>("1001");
    m_axePresets = m_form->findChild<QCheckBox*>("1019");
    m_axeIrs = m_form->findChild<QCheckBox*>("1020");
    m_pin = m_form->findChild<CPushPinButton*>("1017");
    m_progress = m_form->findChild<QProgressBar*>("1000");
    m_cabBlock = m_form->findChild<QComboBox*>("1014");
    m_associate = m_form->findChild<QPushButton*>("1015");
}

void MainWindow::CreateMenu() {
    m_fileMenu = new FileMenu(
        menuBar(), this, m_settings, [this](const QString& path) { return OpenFromMenu(path); },
        [this] { m_doc.StartOver(); }, [this] { close(); });
    QMenu* help = menuBar()->addMenu("&Help");
    QAction* about = help->addAction("&About Toneferry...");
    about->setObjectName("57664");
    connect(about, &QAction::triggered, this, &MainWindow::ShowAbout);
}

// The form keeps its size at the top; the list, when shown, lies below it and takes whatever
// room the window is given.
void MainWindow::CreateItemList() {
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(takeCentralWidget(), 0, Qt::AlignHCenter | Qt::AlignTop);
    m_itemList = new CItemListPane(m_doc, body);
    m_itemList->SetColumnWidths(
        QString::fromStdString(m_settings.ReadString(SETTING_ITEM_LIST_COLUMNS, "")));
    column->addWidget(m_itemList, 1);
    setCentralWidget(body);
    // Tab goes on from the form into the list.
    setTabOrder(m_form->findChild<QWidget*>(LAST_FORM_CONTROL), m_itemList->FilterField());
    setTabOrder(m_itemList->FilterField(), m_itemList->Table());
    const QSize kept(m_settings.ReadInt(SETTING_ITEM_LIST_WIDTH, 0),
                     m_settings.ReadInt(SETTING_ITEM_LIST_HEIGHT, 0));
    if (kept.width() > 0 && kept.height() > 0)
        m_listSize = kept;

    QMenu* view = new QMenu("&View", this);
    const QList<QAction*> menus = menuBar()->actions();
    menuBar()->insertMenu(menus.isEmpty() ? nullptr : menus.last(), view);  // before "&Help"
    m_showItemList = view->addAction("Item &List");
    m_showItemList->setObjectName("viewItemList");
    m_showItemList->setCheckable(true);
    m_showItemList->setShortcut(Qt::Key_F9);
    m_showItemList->setChecked(m_settings.ReadInt(SETTING_ITEM_LIST, 0) != 0);
    m_itemList->setVisible(m_showItemList->isChecked());
    connect(m_showItemList, &QAction::toggled, this, [this](bool show) {
        if (!show && !m_itemList->isHidden())
            m_listSize = size();
        m_itemList->setVisible(show);
        if (show)
            m_itemList->Refresh();
        FitToItemList();
    });
    connect(m_itemList, &CItemListPane::rowActivated, this,
            [this](int row) { m_itemList->Model().ActivateRow(row); });
}

// The form alone: the window has the form's size and no other. With the list: the window may be
// made as small as the form over a few rows, or as large as the user likes; it opens at the size
// it had last time, or at the list's own, within the screen.
void MainWindow::FitToItemList() {
    if (m_itemList->isHidden()) {
        layout()->setSizeConstraint(QLayout::SetFixedSize);
        return;
    }
    layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
    layout()->activate();
    setMinimumSize(minimumSizeHint());
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    QSize wanted = m_listSize.isValid() ? m_listSize : sizeHint();
    if (const QScreen* shown = screen()) {
        // Before the window is shown its frame is not known: room is kept for a title bar and
        // for a window manager that does not place the window at the very top.
        const QSize frame = isVisible() ? frameGeometry().size() - geometry().size()
                                        : QSize(fontMetrics().height(), fontMetrics().height() * 4);
        wanted = wanted.boundedTo(shown->availableGeometry().size() - frame);
    }
    resize(wanted.expandedTo(minimumSize()));
}

void MainWindow::ScheduleItemListRefresh() {
    if (m_itemListRefreshQueued || !m_itemList)
        return;
    m_itemListRefreshQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_itemListRefreshQueued = false;
            if (m_itemList->isVisible())
                m_itemList->Refresh();
        },
        Qt::QueuedConnection);
}

// What the user does with a control goes to the document; what the document holds comes back
// through DrawNavigation, whose changes of the controls are not taken for the user's.
void MainWindow::ConnectControls() {
    auto button = [this](Control control) { return static_cast<QPushButton*>(Widget(control)); };
    connect(button(Control::Next), &QPushButton::clicked, this, [this] { m_doc.NextCommand(); });
    connect(button(Control::Prev), &QPushButton::clicked, this, [this] { m_doc.PrevCommand(); });
    connect(button(Control::Mark), &QPushButton::clicked, this, [this] { m_doc.MarkCommand(); });
    connect(button(Control::Randomize), &QPushButton::clicked, this,
            [this] { m_doc.ShuffleItems(); });
    connect(button(Control::UseMarked), &QPushButton::clicked, this,
            [this] { m_doc.UseMarkedItems(); });
    auto checkBox = [this](Control control) { return static_cast<QCheckBox*>(Widget(control)); };
    connect(checkBox(Control::AutoSend), &QCheckBox::toggled, this,
            [this](bool on) { m_doc.SetAutoSend(on); });
    connect(checkBox(Control::Loop), &QCheckBox::toggled, this,
            [this](bool on) { m_doc.SetLoopChecked(on); });
    connect(checkBox(Control::HideNames), &QCheckBox::toggled, this,
            [this](bool on) { m_doc.SetHideNamesChecked(on); });
    auto* seconds = static_cast<QComboBox*>(Widget(Control::Seconds));
    connect(seconds, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { m_doc.SetAutoAdvancePeriod(text.toInt()); });
    connect(m_cabBlock, &QComboBox::currentIndexChanged, this, [this] {
        UpdateMembersFromControls();
        m_doc.CabBlockChanged();
    });
    connect(m_associate, &QPushButton::clicked, this, &MainWindow::OnAssociate);
    connect(m_pin, &CPushPinButton::clicked, this, &MainWindow::OnPin);
    for (QCheckBox* axeSwitch : {m_axePresets, m_axeIrs})
        connect(axeSwitch, &QCheckBox::clicked, this, [this, axeSwitch](bool on) {
            m_doc.SetAxeChangeSwitch(*ListingOf(axeSwitch), on);
        });
}

std::optional<AxeChangeListing> MainWindow::ListingOf(const QWidget* widget) const {
    if (widget == m_axePresets)
        return AxeChangeListing::Presets;
    if (widget == m_axeIrs)
        return AxeChangeListing::Cabs;
    return std::nullopt;
}

void MainWindow::UpdateMembersFromControls() {
    m_strCabBlock = m_cabBlock->currentText().toStdString();
    m_bAssociate = m_associate->isChecked();
}

void MainWindow::UpdateControlsFromMembers() {
    const QSignalBlocker quiet(m_cabBlock);
    m_cabBlock->setCurrentIndex(
        FindEntryStartingWith(*m_cabBlock, QString::fromStdString(m_strCabBlock)));
    m_associate->setChecked(m_bAssociate);
}

// ---------------------------------------------------------------------------------------------
// What the document asks of the window

void MainWindow::SetStatusText(const std::string& text) {
    m_status->SetFullText(QString::fromStdString(text));
    // A send may follow at once and hold the thread: show the text before it starts.
    m_status->repaint();
}

std::string MainWindow::StatusText() const {
    return m_status->FullText().toStdString();
}

void MainWindow::SetProgress(int percent) {
    m_progress->setValue(percent);
}

// A send holds the user-interface thread until its last message has left; the bar is painted
// at once as it moves.
void MainWindow::OnSendProgress(size_t sent, size_t total) {
    const int percent = total == 0 ? 100 : static_cast<int>(sent * 100 / total);
    if (percent == m_progress->value())
        return;
    m_progress->setValue(percent);
    m_progress->repaint();
}

std::string MainWindow::FetchCabBlockText() {
    UpdateMembersFromControls();
    return m_strCabBlock;
}

void MainWindow::DrawNavigation(const NavigationState& state) {
    for (Control control : ALL_CONTROLS)
        Widget(control)->setEnabled(state.IsEnabled(control));
    const std::pair<Control, bool> checks[] = {{Control::Loop, state.loopChecked},
                                               {Control::AutoSend, state.autoSendChecked},
                                               {Control::HideNames, state.hideNamesChecked}};
    for (const auto& [control, checked] : checks) {
        auto* box = static_cast<QCheckBox*>(Widget(control));
        const QSignalBlocker quiet(box);
        box->setChecked(checked);
    }
    for (const auto& [box, checked] : {std::pair{m_axePresets, state.axePresetsChecked},
                                       std::pair{m_axeIrs, state.axeCabsChecked}}) {
        const QSignalBlocker quiet(box);
        box->setChecked(checked);
    }
    auto* seconds = static_cast<QComboBox*>(Widget(Control::Seconds));
    const QSignalBlocker quiet(seconds);
    seconds->setCurrentIndex(seconds->findText(QString::number(state.autoAdvanceSeconds)));
    m_itemList->SetHideNames(state.hideNamesChecked);
    ScheduleItemListRefresh();
}

void MainWindow::StartCloseTimer() {
    m_closeTimer->start();
}

void MainWindow::ReportSendResult(bool, const std::string&, const std::string& statusText) {
    SetStatusText(statusText);
    ScheduleItemListRefresh();
}

void MainWindow::ShowWaitCursor(bool show) {
    if (show) {
        ++m_waitCursors;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (m_waitCursors > 0) {
        --m_waitCursors;
        QApplication::restoreOverrideCursor();
    }
}

// Starting a running timer restarts its countdown.
void MainWindow::ArmAutoAdvance(int seconds) {
    m_autoAdvanceTimer->start(seconds * 1000);
}

void MainWindow::StopAutoAdvance() {
    m_autoAdvanceTimer->stop();
}

// ---------------------------------------------------------------------------------------------
// Commands

// A key held down steps only as fast as items are sent (the document's rule for held keys).
void MainWindow::OnCommandKey(const QKeyEvent& key) {
    switch (key.key()) {
        case Qt::Key_Right:
            StepByKey(m_doc.StepKeys(), key, [this] { m_doc.NextCommand(); });
            break;
        case Qt::Key_Left:
            StepByKey(m_doc.StepKeys(), key, [this] { m_doc.PrevCommand(); });
            break;
        case Qt::Key_Space:
            StepByKey(m_doc.StepKeys(), key, [this] { m_doc.MarkCommand(); });
            break;
        case Qt::Key_Escape:
            // Esc empties the item list's filter first; with none, it closes the window.
            if (m_itemList->isVisible() && m_itemList->ClearFilter())
                break;
            close();
            break;
    }
}

void MainWindow::OnAutoAdvanceTimer() {
    m_doc.AutoAdvanceTick();
}

void MainWindow::OnCloseTimer() {
    m_closeTimer->stop();
    if (m_doc.CloseTimerExpired())
        QMetaObject::invokeMethod(
            this, [this] { close(); }, Qt::QueuedConnection);
}

// The choice takes effect at once and is saved at exit.
void MainWindow::OnAssociate() {
    UpdateMembersFromControls();
    if (!m_association)
        return;
    if (m_bAssociate)
        m_association->RegisterShellFileTypes();
    else
        m_association->ReleaseShellFileTypes();
}

void MainWindow::OnPin() {
    SetWindowStaysOnTop(this, m_pin->IsPinned());
}

void MainWindow::ShowAbout() {
    AboutDialog about(this);
    about.exec();
}

// ---------------------------------------------------------------------------------------------
// Closing and dropped files

// Every close request (the close box, Esc, Quit, the close timer) goes to the document, which
// offers the marked files first; a dismissed offer keeps the window open. One that comes while an
// operation runs gives its request up and is asked again once the operation has ended.
void MainWindow::closeEvent(QCloseEvent* event) {
    switch (m_doc.RequestClose()) {
        case CloseAnswer::Close:
            m_closeRetry->stop();
            m_autoAdvanceTimer->stop();
            m_closeTimer->stop();
            event->accept();
            return;
        case CloseAnswer::Later:
            m_closeRetry->start();
            break;
        case CloseAnswer::Stay:
            m_closeRetry->stop();
            break;
    }
    event->ignore();
}

void MainWindow::OnCloseRetry() {
    if (m_doc.Busy() || QApplication::activeModalWidget())
        return;
    m_closeRetry->stop();
    close();
}

bool MainWindow::OpenFromMenu(const QString& path) {
    if (!QFileInfo::exists(path)) {
        m_doc.ShowMessage("No such file or folder: " + VisibleText(path.toStdString()));
        return false;
    }
    return m_documents.OpenDocumentFile(path.toStdString()) != CDocumentManager::OpenResult::Failed;
}

// Collections (not the single files sent alone) join the recent list, however they were opened.
void MainWindow::OnOpened(const std::string& path) {
    if (m_doc.Navigating())
        m_fileMenu->AddRecent(QString::fromStdString(path));
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!LocalPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

// Each dropped path is opened in turn, as if given on the command line; the last one stays
// open. The open document's own path is not opened again: the window only comes to the front.
void MainWindow::dropEvent(QDropEvent* event) {
    const QStringList paths = LocalPaths(event->mimeData());
    if (paths.isEmpty() || m_doc.Busy())
        return;
    event->acceptProposedAction();
    activateWindow();
    raise();
    for (const QString& path : paths)
        m_documents.OpenDocumentFile(path.toStdString());
}
