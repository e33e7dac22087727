#include "MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <iostream>
#include <vector>

#include "AboutDialog.h"
#include "BankAuditionDialog.h"
#include "DialogUnits.h"
#include "FileMenu.h"
#include "ItemListPane.h"
#include "PushPinButton.h"
#include "SelectionDlg.h"
#include "StatusLabel.h"
#include "ToneferryApp.h"
#include "WindowInput.h"
#include "desktop/SyxAssociation.h"
#include "document/ToneferryDoc.h"
#include "settings/Settings.h"
#include "sysex/Sysex.h"

const char* const MainWindow::CAPTION = "Toneferry 1.0.6";

namespace {

// How often a close asked for during an operation is tried again.
constexpr int CLOSE_RETRY_MS = 50;

enum class Kind { Status, Check, Button, Toggle, DropDown, Label, Progress, Pin, Link };

// One control of the form, in the order of the form (which is also the focus order): its number
// (the object name), its kind, its text (a drop-down list's entries, separated by "|"), its place
// in dialog units, its tooltip, and the control of the document's navigation state it shows.
struct t_formcontrol {
    const char* id;
    Kind kind;
    const char* text;
    int x, y, width, height;
    const char* tip;
    std::optional<Control> control;
};

constexpr const char* CAB_BLOCK_TIP =
    "Which CAB block of the preset receives an IR; changing it sends the current item again";
constexpr const char* SECONDS_TIP = "Seconds between two automatic sends";

// The status line takes all the height between the AxeChange switches and Prev/Next: five
// lines, for the longest reasons under a mode line and a path.
const t_formcontrol FORM[] = {
    {"1001", Kind::Status, "", 8, 24, 320, 39, nullptr, {}},
    {"1019",
     Kind::Check,
     "Navigate in AxeChange presets",
     20,
     7,
     117,
     16,
     "Step through the presets listed on the AxeChange site",
     {}},
    {"1020",
     Kind::Check,
     "Navigate in AxeChange IRs",
     199,
     7,
     115,
     16,
     "Step through the IRs listed on the AxeChange site",
     {}},
    {"1017", Kind::Pin, "", 320, 0, 15, 14, "Keep this window above the others", {}},
    {"1004", Kind::Button, "Prev !", 7, 64, 53, 15, "Send the previous item (Left)", Control::Prev},
    {"1000", Kind::Progress, "", 62, 67, 211, 9, "How much of the current file has been sent", {}},
    {"1003", Kind::Button, "Next !", 275, 64, 53, 15, "Send the next item (Right)", Control::Next},
    {"1008", Kind::Button, "Mark IR/Preset", 127, 79, 82, 15,
     "Mark the current item to keep it, and go on to the next (Space)", Control::Mark},
    {"1018", Kind::Button, "Now use the marked files", 121, 94, 93, 15,
     "Step through the marked items only", Control::UseMarked},
    {"1011", Kind::Button, "Randomize order", 246, 107, 82, 15,
     "Shuffle the collection and send its new first item", Control::Randomize},
    {"cabLabel", Kind::Label, "CAB block(s) :", 7, 111, 50, 9, CAB_BLOCK_TIP, {}},
    {"1014", Kind::DropDown, "1|2|Both", 55, 109, 35, 41, CAB_BLOCK_TIP, {}},
    {"1012", Kind::Check, "Loop at the end", 7, 123, 65, 11,
     "Let Next go from the last item back to the first", Control::Loop},
    {"1015",
     Kind::Toggle,
     "Associated with .syx files",
     234,
     127,
     94,
     16,
     "Open .syx files with this program from the file manager",
     {}},
    {"1010", Kind::Check, "Hide names during auditions", 7, 135, 113, 11,
     "Hide the names of the items sent, for blind auditions", Control::HideNames},
    {"1006", Kind::Check, "Automatically send next file after", 7, 147, 124, 11,
     "Send the next item every few seconds", Control::AutoSend},
    {"1007", Kind::DropDown, "5|10|15|20|25|30|60", 133, 146, 28, 77, SECONDS_TIP,
     Control::Seconds},
    {"secondsLabel", Kind::Label, "seconds", 165, 147, 31, 11, SECONDS_TIP, {}},
    {"device", Kind::Label, "", 124, 124, 106, 10, "The device that answered", {}},
    {"1005", Kind::Link, "Donate :)", 292, 147, 36, 11, "Support the author", {}},
};

// Rows whose controls move apart when a text needs more room than the form gives it.
const std::vector<std::vector<const char*>> FORM_ROWS = {
    {"1019", "1020", "1017"},
    {"cabLabel", "1014"},
    {"1012"},
    {"1010"},
    {"1006", "1007", "secondsLabel"},
    {"1015"},
    {"1005"},
};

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

// Widens the controls of a row whose text needs more room than they have (check boxes, labels
// and buttons only), and moves each later one clear of the one before it.
void FitRowToTexts(const std::vector<QWidget*>& row, int gap) {
    const QWidget* previous = nullptr;
    for (QWidget* control : row) {
        if (previous && control->x() < previous->geometry().right() + 1 + gap)
            control->move(previous->geometry().right() + 1 + gap, control->y());
        const bool hasText =
            qobject_cast<QAbstractButton*>(control) || qobject_cast<QLabel*>(control);
        if (hasText && control->sizeHint().width() > control->width())
            control->resize(control->sizeHint().width(), control->height());
        previous = control;
    }
}

// Makes one control of the form.
QWidget* MakeControl(const t_formcontrol& row, const DialogUnits& units, QWidget* form) {
    const QRect place = units.Rect(row.x, row.y, row.width, row.height);
    QWidget* made = nullptr;
    switch (row.kind) {
        case Kind::Status:
            made = new StatusLabel(form);
            static_cast<QLabel*>(made)->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
            break;
        case Kind::Check:
            made = new QCheckBox(row.text, form);
            break;
        case Kind::Button:
        case Kind::Toggle: {
            auto* button = new QPushButton(row.text, form);
            button->setAutoDefault(false);
            // A check box drawn as a push button: down while it is on.
            button->setCheckable(row.kind == Kind::Toggle);
            made = button;
            break;
        }
        case Kind::DropDown: {
            auto* list = new QComboBox(form);
            list->addItems(QString(row.text).split('|'));
            made = list;
            break;
        }
        case Kind::Label:
            made = new QLabel(row.text, form);
            break;
        case Kind::Progress:
            made = new QProgressBar(form);
            static_cast<QProgressBar*>(made)->setTextVisible(false);
            static_cast<QProgressBar*>(made)->setRange(0, 100);
            break;
        case Kind::Pin:
            made = new CPushPinButton(form);
            break;
        case Kind::Link:
            made = CreateDonationLink(row.text, form);
            break;
    }
    made->setObjectName(row.id);
    if (row.tip)
        made->setToolTip(row.tip);
    if (row.kind == Kind::Pin)  // it keeps its own size, one frame of its strip
        made->setGeometry(QRect(place.topLeft(), made->sizeHint()));
    else if (row.kind == Kind::DropDown)  // one line: its height is the list's own
        made->setGeometry(place.x(), place.y(), place.width(), made->sizeHint().height());
    else
        made->setGeometry(place);
    return made;
}

}  // namespace

QString DeviceModelName(uint8_t model) {
    switch (model) {
        case MODEL_AXEFX_II:
            return "Axe-Fx II";
        case MODEL_AXEFX_II_XL:
            return "Axe-Fx II XL";
        case MODEL_AXEFX_II_XL_PLUS:
            return "Axe-Fx II XL+";
    }
    return QString("Axe-Fx (model %1)").arg(QString("%1").arg(model, 2, 16, QChar('0')).toUpper());
}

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

    // Caption, system menu, minimise and close only: the window is never resized or maximised.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint |
                   (m_pin->IsPinned() ? Qt::WindowStaysOnTopHint : Qt::WindowFlags()));
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    setAcceptDrops(true);

    m_keys = new CommandKeyFilter(this, [this](const QKeyEvent& key) { OnCommandKey(key); });
    qApp->installEventFilter(m_keys);
    // Installed last, so it sees the input first.
    m_siteWaitInput =
        new SiteWaitInput(this, m_doc, [this](QWidget* widget) { return ListingOf(widget); });
    qApp->installEventFilter(m_siteWaitInput);

    m_link.SetProgressListener([this](size_t sent, size_t total) { OnSendProgress(sent, total); });
    // An unusable address is said once here; the switches say it again when used.
    const std::string host = m_settings.ReadString(SETTING_AXECHANGE_HOST, "");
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
}

// ---------------------------------------------------------------------------------------------
// The form

void MainWindow::CreateForm() {
    m_form = new QWidget(this);
    m_form->setObjectName("101");
    m_form->setFont(DialogFont());
    const DialogUnits units(m_form->font());
    m_form->setFixedSize(units.Size(335, 165));
    m_form->setToolTip("Drop files, folders or archives here. Esc closes the window.");
    setCentralWidget(m_form);

    for (const t_formcontrol& row : FORM) {
        QWidget* made = MakeControl(row, units, m_form);
        if (row.control) {
            m_controls[static_cast<size_t>(*row.control)] = made;
            made->setEnabled(false);  // until a collection is opened
        }
    }
    m_status = m_form->findChild<StatusLabel*>("1001");
    m_axePresets = m_form->findChild<QCheckBox*>("1019");
    m_axeIrs = m_form->findChild<QCheckBox*>("1020");
    m_pin = m_form->findChild<CPushPinButton*>("1017");
    m_progress = m_form->findChild<QProgressBar*>("1000");
    m_cabBlock = m_form->findChild<QComboBox*>("1014");
    m_associate = m_form->findChild<QPushButton*>("1015");
    m_form->findChild<QLabel*>("secondsLabel")->setEnabled(false);  // for good
    // The model that answered, so that a refusal naming a model can be understood.
    auto* device = m_form->findChild<QLabel*>("device");
    device->setText(DeviceModelName(m_link.Model()));
    device->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

    // A face wider than the one the form was drawn for must not cut a text: such a control grows
    // to its text, the controls after it on its row move along, and the form grows to hold them.
    for (const std::vector<const char*>& ids : FORM_ROWS) {
        std::vector<QWidget*> row;
        for (const char* id : ids)
            row.push_back(m_form->findChild<QWidget*>(id));
        FitRowToTexts(row, units.X(2));
    }
    int right = 0;
    for (const QWidget* child : m_form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        right = std::max(right, child->geometry().right() + 1);
    if (right + units.X(7) > m_form->width())
        m_form->setFixedWidth(right + units.X(7));
}

void MainWindow::CreateMenu() {
    m_fileMenu = new FileMenu(
        menuBar(), this, m_settings, [this](const QString& path) { return OpenFromMenu(path); },
        [this] { close(); });
    QMenu* help = menuBar()->addMenu("&Help");
    QAction* about = help->addAction("&About Toneferry...");
    about->setObjectName("57664");
    connect(about, &QAction::triggered, this, &MainWindow::ShowAbout);
}

// The form keeps its size at the top; the list, when shown, lies below it and the window grows
// to hold it.
void MainWindow::CreateItemList() {
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(takeCentralWidget(), 0, Qt::AlignLeft);
    m_itemList = new CItemListPane(m_doc, body);
    column->addWidget(m_itemList);
    setCentralWidget(body);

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
        m_itemList->setVisible(show);
        if (show)
            m_itemList->Refresh();
    });
    connect(m_itemList, &CItemListPane::rowActivated, this,
            [this](int row) { m_itemList->Model().ActivateRow(row); });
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
    auto clicked = [this](Control control, void (CToneferryDoc::*command)()) {
        connect(static_cast<QPushButton*>(Widget(control)), &QPushButton::clicked, this,
                [this, command] { (m_doc.*command)(); });
    };
    clicked(Control::Next, &CToneferryDoc::NextCommand);
    clicked(Control::Prev, &CToneferryDoc::PrevCommand);
    clicked(Control::Mark, &CToneferryDoc::MarkCommand);
    clicked(Control::Randomize, &CToneferryDoc::ShuffleItems);
    clicked(Control::UseMarked, &CToneferryDoc::UseMarkedItems);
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
        m_doc.ShowMessage("No such file or folder: " + path.toStdString());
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
