#include "MainWindow.h"

#include "SelectionDlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <iostream>
#include <optional>
#include <utility>
#include <vector>

#include "AboutDialog.h"
#include "BankAuditionDialog.h"
#include "DialogUnits.h"
#include "FileMenu.h"
#include "ItemListPane.h"
#include "PushPinButton.h"
#include "StatusLabel.h"
#include "ToneferryApp.h"
#include "axechange/AxeChangeSite.h"
#include "desktop/SyxAssociation.h"
#include "document/ToneferryDoc.h"
#include "settings/Settings.h"
#include "sysex/Sysex.h"

const char* const MainWindow::CAPTION = "Toneferry 1.0.6";
const char* const MainWindow::INITIAL_STATUS =
    "Double-click on a .syx file or drag it in this window !\nYou can also drag a folder or a "
    "ZIP/RAR file !\nDisabled controls are for Folder/ZIP/RAR navigation only";

namespace {

// How often a close asked for during a request to the site is tried again.
constexpr int CLOSE_RETRY_MS = 50;
// How often what waits for the end of a request to the site is tried again.
constexpr int AFTER_SITE_REQUEST_MS = 50;

constexpr const char* TEXT_RETRIEVING_PRESETS = "Retrieving AxeChange presets list, please wait";
constexpr const char* TEXT_RETRIEVING_CABS = "Retrieving AxeChange cabs list, please wait";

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
void FitRowToTexts(std::initializer_list<QWidget*> row, int gap) {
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

// Right, Left, Space and Esc belong to the window, whatever control has the focus: they reach
// the window's commands before the focused control sees them (so Space never presses the
// focused button and the arrows never move a check box's focus or a list's selection). Keys for
// other windows (a message box, an open drop-down list, the About box) pass untouched.
class MainWindow::CommandKeyFilter : public QObject {
  public:
    CommandKeyFilter(QWidget* window, std::function<void(const QKeyEvent&)> command)
        : QObject(window), m_window(window), m_command(std::move(command)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease &&
            event->type() != QEvent::ShortcutOverride)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != m_window)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // A text field (the item list's filter) keeps the keys typed into it, all but Esc.
        if (widget->inherits("QLineEdit") && key->key() != Qt::Key_Escape)
            return false;
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || !IsCommandKey(key->key()))
            return false;
        if (event->type() == QEvent::ShortcutOverride) {
            // Keep the key from being taken as a shortcut; the press follows.
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress)
            m_command(*key);
        return true;  // the release too: a button must not see half a Space
    }

  private:
    static bool IsCommandKey(int key) {
        return key == Qt::Key_Right || key == Qt::Key_Left || key == Qt::Key_Space ||
               key == Qt::Key_Escape;
    }

    QWidget* m_window;
    std::function<void(const QKeyEvent&)> m_command;
};

// The input of the program's windows while a request to the site waits. Esc gives the request
// up; a click on the checked AxeChange switch turns it off and gives the request up. Every other
// key press and click is held, and delivered in its order once the request has ended, so that
// one operation runs at a time and nothing typed is lost; pointer moves are let go.
class MainWindow::SiteWaitInput : public QObject {
  public:
    explicit SiteWaitInput(MainWindow& window) : QObject(&window), m_window(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!m_window.m_waitingForSite)
            return false;
        switch (event->type()) {
            case QEvent::ShortcutOverride:
                // No shortcut fires: the key comes as a plain key press, which is held.
                event->accept();
                return true;
            case QEvent::KeyPress:
            case QEvent::KeyRelease: {
                const auto* key = static_cast<QKeyEvent*>(event);
                if (key->key() == Qt::Key_Escape &&
                    (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                    if (event->type() == QEvent::KeyPress)
                        m_window.CancelSiteRequest();
                    return true;
                }
                Hold(watched, event);
                return true;
            }
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseButtonRelease:
                OnMouseButton(watched, static_cast<QMouseEvent*>(event));
                return true;
            case QEvent::Wheel:
                Hold(watched, event);
                return true;
            case QEvent::MouseMove:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
            case QEvent::TouchCancel:
            case QEvent::TabletPress:
            case QEvent::TabletMove:
            case QEvent::TabletRelease:
            case QEvent::ContextMenu:
            case QEvent::NonClientAreaMouseButtonPress:
            case QEvent::NonClientAreaMouseButtonRelease:
            case QEvent::NonClientAreaMouseButtonDblClick:
            case QEvent::NonClientAreaMouseMove:
                return true;
            default:
                return false;
        }
    }

    bool HoldsInput() const { return !m_held.empty(); }

    // Delivers the input held during the request, in its order, as far as no dialog stands in
    // the way of its window.
    void DeliverHeldInput() {
        while (!m_held.empty()) {
            auto& [receiver, event] = m_held.front();
            if (receiver) {
                if (BehindDialog(receiver))
                    return;  // once the dialog has gone
                QCoreApplication::postEvent(receiver, event.release());
            }
            m_held.erase(m_held.begin());
        }
    }

  private:
    // True when a dialog is open over the window that `receiver` belongs to.
    static bool BehindDialog(QObject* receiver) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return false;
        if (receiver->isWidgetType())
            return static_cast<QWidget*>(receiver)->window() != modal;
        return receiver != static_cast<QObject*>(modal->windowHandle());
    }

    void Hold(QObject* receiver, const QEvent* event) {
        m_held.emplace_back(receiver, std::unique_ptr<QEvent>(event->clone()));
        m_window.m_afterSiteRequest->start();
    }

    // The widget a mouse event is for: the receiver itself, or the one under the pointer in a
    // window of the program.
    static QWidget* Target(QObject* receiver, const QMouseEvent* event) {
        if (receiver->isWidgetType())
            return static_cast<QWidget*>(receiver);
        if (!receiver->isWindowType())
            return nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (static_cast<QObject*>(top->windowHandle()) == receiver) {
                QWidget* child = top->childAt(event->position().toPoint());
                return child ? child : top;
            }
        return nullptr;
    }

    void OnMouseButton(QObject* receiver, QMouseEvent* event) {
        QWidget* target = Target(receiver, event);
        auto* checkBox = qobject_cast<QCheckBox*>(target);
        const bool onSwitch = checkBox && checkBox->isChecked() &&
                              event->button() == Qt::LeftButton &&
                              (checkBox == m_window.m_axePresets || checkBox == m_window.m_axeIrs);
        if (event->type() == QEvent::MouseButtonRelease && m_pressedSwitch) {
            if (target == m_pressedSwitch && onSwitch)
                m_window.LeaveListingDuringRequest(m_pressedSwitch);
            m_pressedSwitch = nullptr;
            return;
        }
        if (onSwitch && event->type() != QEvent::MouseButtonRelease) {
            m_pressedSwitch = checkBox;
            return;
        }
        Hold(receiver, event);
    }

    MainWindow& m_window;
    QPointer<QCheckBox> m_pressedSwitch;
    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> m_held;
};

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
    m_afterSiteRequest = new QTimer(this);
    m_afterSiteRequest->setObjectName("afterSiteRequest");
    m_afterSiteRequest->setInterval(AFTER_SITE_REQUEST_MS);
    connect(m_afterSiteRequest, &QTimer::timeout, this, &MainWindow::OnAfterSiteRequest);

    CreateForm();
    AddToolTips();
    CreateMenu();
    CreateItemList();
    UpdateControlsFromMembers();
    FirstInitialUpdate();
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
    m_siteWaitInput = new SiteWaitInput(*this);
    qApp->installEventFilter(m_siteWaitInput);

    m_link.SetProgressListener([this](size_t sent, size_t total) { OnSendProgress(sent, total); });
    // An unusable address is said once here; the switches say it again when used.
    const std::string host = m_settings.ReadString(SETTING_AXECHANGE_HOST, "");
    if (!m_doc.SetAxeChangeHost(host))
        std::cerr << "toneferry: the \"" << SETTING_AXECHANGE_HOST << "\" setting \"" << host
                  << "\" is not a host, host:port, or http:// or https:// address; AxeChange "
                     "will not be reached"
                  << std::endl;
    m_doc.SetSiteWaitHandler([this] { return KeepWaitingForSite(); });
    m_bankAudition = std::make_unique<QtBankAudition>(this, m_link, *this);
    m_doc.SetBankAuditionHandler(m_bankAudition.get());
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
    m_doc.SetBankAuditionHandler(nullptr);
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
    setCentralWidget(m_form);

    // Created in the order of the form, which is also the focus order.
    // The status line takes all the height between the AxeChange switches and Prev/Next: five
    // lines, for the longest reasons under a mode line and a path.
    m_status = new StatusLabel(m_form);
    m_status->setObjectName("1001");
    m_status->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_status->setGeometry(units.Rect(8, 24, 320, 39));
    m_status->SetFullText(INITIAL_STATUS);

    m_axePresets = new QCheckBox("Navigate in AxeChange presets", m_form);
    m_axePresets->setObjectName("1019");
    m_axePresets->setGeometry(units.Rect(20, 7, 117, 16));
    m_axeIrs = new QCheckBox("Navigate in AxeChange IRs", m_form);
    m_axeIrs->setObjectName("1020");
    m_axeIrs->setGeometry(units.Rect(199, 7, 115, 16));

    // The pin keeps its own size, one frame of its strip, at the form's top right corner.
    m_pin = new CPushPinButton(m_form);
    m_pin->setObjectName("1017");
    m_pin->setGeometry(QRect(units.Rect(320, 0, 15, 14).topLeft(), m_pin->sizeHint()));

    auto button = [&](const char* id, const char* text, QRect rect) {
        auto* created = new QPushButton(text, m_form);
        created->setObjectName(id);
        created->setGeometry(rect);
        created->setAutoDefault(false);
        return created;
    };
    auto checkBox = [&](const char* id, const char* text, QRect rect) {
        auto* created = new QCheckBox(text, m_form);
        created->setObjectName(id);
        created->setGeometry(rect);
        return created;
    };
    // A drop-down list shows one line: its height is the list's own, its width the form's.
    auto dropDown = [&](const char* id, const QStringList& entries, QRect rect) {
        auto* created = new QComboBox(m_form);
        created->setObjectName(id);
        created->addItems(entries);
        created->setGeometry(rect.x(), rect.y(), rect.width(), created->sizeHint().height());
        return created;
    };

    m_prev = button("1004", "Prev !", units.Rect(7, 64, 53, 15));
    m_progress = new QProgressBar(m_form);
    m_progress->setObjectName("1000");
    m_progress->setTextVisible(false);
    m_progress->setGeometry(units.Rect(62, 67, 211, 9));
    m_next = button("1003", "Next !", units.Rect(275, 64, 53, 15));
    m_mark = button("1008", "Mark IR/Preset", units.Rect(127, 79, 82, 15));
    m_useMarked = button("1018", "Now use the marked files", units.Rect(121, 94, 93, 15));
    m_randomize = button("1011", "Randomize order", units.Rect(246, 107, 82, 15));
    auto* cabLabel = new QLabel("CAB block(s) :", m_form);
    cabLabel->setGeometry(units.Rect(7, 111, 50, 9));
    m_cabBlock = dropDown("1014", {"1", "2", "Both"}, units.Rect(55, 109, 35, 41));
    m_loop = checkBox("1012", "Loop at the end", units.Rect(7, 123, 65, 11));
    // A check box drawn as a push button: down while the association is wanted.
    m_associate = button("1015", "Associated with .syx files", units.Rect(234, 127, 94, 16));
    m_associate->setCheckable(true);
    m_hideNames = checkBox("1010", "Hide names during auditions", units.Rect(7, 135, 113, 11));
    m_autoSend =
        checkBox("1006", "Automatically send next file after", units.Rect(7, 147, 124, 11));
    m_seconds =
        dropDown("1007", {"5", "10", "15", "20", "25", "30", "60"}, units.Rect(133, 146, 28, 77));
    auto* secondsLabel = new QLabel("seconds", m_form);
    secondsLabel->setGeometry(units.Rect(165, 147, 31, 11));
    secondsLabel->setEnabled(false);  // for good
    // The model that answered, so that a refusal naming a model can be understood.
    m_device = new QLabel(DeviceModelName(m_link.Model()), m_form);
    m_device->setObjectName("device");
    m_device->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_device->setGeometry(units.Rect(124, 124, 106, 10));
    m_donate = CreateDonationLink("Donate :)", m_form);
    m_donate->setObjectName("1005");
    m_donate->setGeometry(units.Rect(292, 147, 36, 11));

    for (QWidget* off :
         std::initializer_list<QWidget*>{m_prev, m_next, m_mark, m_useMarked, m_randomize, m_loop,
                                         m_hideNames, m_autoSend, m_seconds})
        off->setEnabled(false);

    // A face wider than the one the form was drawn for must not cut a text: such a control grows
    // to its text, the controls after it on its row move along, and the form grows to hold them.
    const int gap = units.X(2);
    for (const auto& row :
         {std::initializer_list<QWidget*>{m_axePresets, m_axeIrs, m_pin},
          std::initializer_list<QWidget*>{cabLabel, m_cabBlock},
          std::initializer_list<QWidget*>{m_loop}, std::initializer_list<QWidget*>{m_hideNames},
          std::initializer_list<QWidget*>{m_autoSend, m_seconds, secondsLabel},
          std::initializer_list<QWidget*>{m_associate}, std::initializer_list<QWidget*>{m_donate}})
        FitRowToTexts(row, gap);
    int right = 0;
    for (const QWidget* child : m_form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        right = std::max(right, child->geometry().right() + 1);
    if (right + units.X(7) > m_form->width())
        m_form->setFixedWidth(right + units.X(7));
}

// What each control does, and its key where it has one.
void MainWindow::AddToolTips() {
    const std::pair<QWidget*, const char*> tips[] = {
        {m_axePresets, "Step through the presets listed on the AxeChange site"},
        {m_axeIrs, "Step through the IRs listed on the AxeChange site"},
        {m_pin, "Keep this window above the others"},
        {m_prev, "Send the previous item (Left)"},
        {m_progress, "How much of the current file has been sent"},
        {m_next, "Send the next item (Right)"},
        {m_mark, "Mark the current item to keep it, and go on to the next (Space)"},
        {m_useMarked, "Step through the marked items only"},
        {m_randomize, "Shuffle the collection and send its new first item"},
        {m_cabBlock,
         "Which CAB block of the preset receives an IR; changing it sends the "
         "current item again"},
        {m_loop, "Let Next go from the last item back to the first"},
        {m_associate, "Open .syx files with this program from the file manager"},
        {m_hideNames, "Hide the names of the items sent, for blind auditions"},
        {m_autoSend, "Send the next item every few seconds"},
        {m_seconds, "Seconds between two automatic sends"},
        {m_donate, "Support the author"},
        {m_device, "The device that answered"},
    };
    for (const auto& [control, tip] : tips)
        control->setToolTip(tip);
    m_form->setToolTip("Drop files, folders or archives here. Esc closes the window.");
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

// ---------------------------------------------------------------------------------------------
// The item list

void MainWindow::CreateItemList() {
    // The form keeps its size at the top; the list, when shown, lies below it and the window
    // grows to hold it.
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
    connect(m_hideNames, &QCheckBox::toggled, m_itemList, &CItemListPane::SetHideNames);
    connect(m_itemList, &CItemListPane::rowActivated, this, &MainWindow::OnItemListActivated);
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

// A row's item is sent the way Next sends the item it moves to.
void MainWindow::OnItemListActivated(int row) {
    if (m_waitingForSite)
        return;
    m_itemList->Model().ActivateRow(row);
    if (m_autoSend->isChecked())
        ArmAutoAdvance();
}

void MainWindow::FirstInitialUpdate() {
    m_progress->setRange(0, 100);
    m_seconds->setCurrentIndex(m_seconds->count() - 1);  // "60"
    m_pin->SetPinned(m_settings.ReadInt(SETTING_PINNED, 0) != 0);
    m_loop->setChecked(true);
}

void MainWindow::ConnectControls() {
    connect(m_next, &QPushButton::clicked, this, &MainWindow::OnNext);
    connect(m_prev, &QPushButton::clicked, this, &MainWindow::OnPrev);
    connect(m_mark, &QPushButton::clicked, this, [this] { m_doc.MarkCommand(); });
    connect(m_randomize, &QPushButton::clicked, this, [this] { m_doc.ShuffleItems(); });
    connect(m_useMarked, &QPushButton::clicked, this, [this] { m_doc.UseMarkedItems(); });
    connect(m_autoSend, &QCheckBox::clicked, this, &MainWindow::OnAutoSendChanged);
    // The document keeps what the check boxes say, however they change.
    connect(m_loop, &QCheckBox::toggled, this, [this](bool on) { m_doc.SetLoopChecked(on); });
    connect(m_autoSend, &QCheckBox::toggled, this,
            [this](bool on) { m_doc.SetAutoSendChecked(on); });
    connect(m_hideNames, &QCheckBox::toggled, this,
            [this](bool on) { m_doc.SetHideNamesChecked(on); });
    m_doc.SetLoopChecked(m_loop->isChecked());
    m_doc.SetAutoSendChecked(m_autoSend->isChecked());
    m_doc.SetHideNamesChecked(m_hideNames->isChecked());
    connect(m_seconds, &QComboBox::currentIndexChanged, this, &MainWindow::OnAutoSendChanged);
    connect(m_cabBlock, &QComboBox::currentIndexChanged, this, &MainWindow::OnCabBlockChanged);
    connect(m_associate, &QPushButton::clicked, this, &MainWindow::OnAssociate);
    connect(m_pin, &CPushPinButton::clicked, this, &MainWindow::OnPin);
    connect(m_axePresets, &QCheckBox::clicked, this,
            [this] { OnAxeChangeSwitch(m_axePresets, m_axeIrs); });
    connect(m_axeIrs, &QCheckBox::clicked, this,
            [this] { OnAxeChangeSwitch(m_axeIrs, m_axePresets); });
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
// at once as it moves. No events are handled meanwhile: clicks and keys wait for the send to end,
// and no timer can start another send in the middle of this one.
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

QWidget* MainWindow::Widget(Control control) const {
    switch (control) {
        case Control::Next:
            return m_next;
        case Control::Prev:
            return m_prev;
        case Control::Mark:
            return m_mark;
        case Control::AutoSend:
            return m_autoSend;
        case Control::Seconds:
            return m_seconds;
        case Control::HideNames:
            return m_hideNames;
        case Control::Randomize:
            return m_randomize;
        case Control::Loop:
            return m_loop;
        case Control::UseMarked:
            return m_useMarked;
    }
    return m_next;  // not reached: every control is named above
}

// The check boxes tell the document of every change (ConnectControls), so drawing them gives the
// document back what it holds.
void MainWindow::DrawNavigation(const NavigationState& state) {
    for (Control control :
         {Control::Next, Control::Prev, Control::Mark, Control::AutoSend, Control::Seconds,
          Control::HideNames, Control::Randomize, Control::Loop, Control::UseMarked})
        Widget(control)->setEnabled(state.IsEnabled(control));
    m_loop->setChecked(state.loopChecked);
    m_autoSend->setChecked(state.autoSendChecked);
    m_hideNames->setChecked(state.hideNamesChecked);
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

void MainWindow::AxeChangeListingLeft() {
    for (QCheckBox* axeSwitch : {m_axePresets, m_axeIrs}) {
        const QSignalBlocker quiet(axeSwitch);
        axeSwitch->setChecked(false);
    }
}

// ---------------------------------------------------------------------------------------------
// Commands

// A send holds the thread, and the key's auto-repeat goes on meanwhile: the presses it queued
// would step on long after the key was released. An auto-repeated Right or Left made before the
// last step's send ended (event times are the display server's milliseconds) is dropped; a new
// press always counts.
void MainWindow::OnCommandKey(const QKeyEvent& event) {
    const int key = event.key();
    const bool step = key == Qt::Key_Right || key == Qt::Key_Left;
    const quint64 time = event.timestamp();
    if (step && event.isAutoRepeat() && time != 0 && time <= m_stepBusyUntil)
        return;
    QElapsedTimer took;
    took.start();
    switch (key) {
        case Qt::Key_Right:
            OnNext();
            break;
        case Qt::Key_Left:
            OnPrev();
            break;
        case Qt::Key_Space:
            m_doc.MarkCommand();
            break;
        case Qt::Key_Escape:
            // Esc empties the item list's filter first; with none, it closes the window.
            if (m_itemList && m_itemList->isVisible() && m_itemList->ClearFilter())
                break;
            close();
            break;
    }
    if (step && time != 0)
        m_stepBusyUntil = time + static_cast<quint64>(took.elapsed());
}

void MainWindow::OnNext() {
    if (!m_next->isEnabled())
        return;
    m_doc.SendNextItem();
    if (m_autoSend->isChecked())
        ArmAutoAdvance();
}

void MainWindow::OnPrev() {
    if (!m_prev->isEnabled())
        return;
    m_doc.SendPreviousItem();
    if (m_autoSend->isChecked())
        ArmAutoAdvance();
}

void MainWindow::OnAutoSendChanged() {
    if (m_autoSend->isChecked())
        ArmAutoAdvance();
    else
        m_autoAdvanceTimer->stop();
}

// The period is read from the seconds list each time; starting a running timer restarts its
// countdown.
void MainWindow::ArmAutoAdvance() {
    m_autoAdvanceTimer->start(m_seconds->currentText().toInt() * 1000);
}

void MainWindow::OnAutoAdvanceTimer() {
    // A tick during a request to the site is skipped; the timer keeps its period.
    if (!m_next->isEnabled() || m_waitingForSite)
        return;
    m_doc.SendNextItem();
    if (m_autoSend->isChecked())
        ArmAutoAdvance();
}

void MainWindow::OnCloseTimer() {
    m_closeTimer->stop();
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
}

void MainWindow::OnCabBlockChanged() {
    UpdateMembersFromControls();
    m_doc.ResendCurrentItem();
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

// An AxeChange switch turned on loads that listing and sends its first item; turned off (or
// when the listing cannot be had), the marks are offered and the window is as at start.
void MainWindow::OnAxeChangeSwitch(QCheckBox* clicked, QCheckBox* other) {
    const bool presets = clicked == m_axePresets;
    if (clicked->isChecked()) {
        // A listing replaces the collection and its marks: offer them first.
        if (!m_doc.OfferMarkedFiles()) {
            const QSignalBlocker quiet(clicked);
            clicked->setChecked(false);
            return;
        }
        {
            const QSignalBlocker quiet(other);
            other->setChecked(false);
        }
        SetStatusText(presets ? TEXT_RETRIEVING_PRESETS : TEXT_RETRIEVING_CABS);
        if (m_doc.OpenAxeChangeListing(presets ? AxeChangeListing::Presets : AxeChangeListing::Cabs,
                                       [clicked] { return clicked->isChecked(); })) {
            m_autoAdvanceTimer->stop();  // auto-send is unchecked
            return;
        }
    }
    LeaveAxeChangeListing(clicked);
}

// The auto-advance timer keeps running: auto-send stays checked, and its ticks do nothing until
// a collection enables Next again.
void MainWindow::LeaveAxeChangeListing(QCheckBox* clicked) {
    if (m_leaveRequested == clicked)
        m_leaveRequested = nullptr;
    {
        const QSignalBlocker quiet(clicked);
        clicked->setChecked(false);
    }
    if (!m_doc.HoldsAxeChangeListing())
        return;  // no listing to leave: the folder or archive being auditioned stays
    const bool offerPassed = m_doc.OfferMarkedFiles();
    m_doc.LeaveAxeChangeListing();
    if (!offerPassed)
        return;
    m_doc.FreeHeldContents();
    SetStatusText(INITIAL_STATUS);
    m_doc.ResetNavigation();
}

// Runs between the waits of a request to the site: the window repaints and its timers tick;
// input is held (SiteWaitInput), apart from what gives the request up.
bool MainWindow::KeepWaitingForSite() {
    if (m_closeRequested || m_cancelRequested)
        return false;
    const QScopedValueRollback<bool> waiting(m_waitingForSite, true);
    QCoreApplication::processEvents();
    return !m_closeRequested && !m_cancelRequested;
}

void MainWindow::CancelSiteRequest() {
    m_cancelRequested = true;
    m_afterSiteRequest->start();
}

void MainWindow::LeaveListingDuringRequest(QCheckBox* clicked) {
    {
        const QSignalBlocker quiet(clicked);
        clicked->setChecked(false);
    }
    m_leaveRequested = clicked;
    CancelSiteRequest();
}

void MainWindow::OnAfterSiteRequest() {
    if (m_waitingForSite)
        return;
    m_cancelRequested = false;
    if (m_leaveRequested && !QApplication::activeModalWidget())
        LeaveAxeChangeListing(std::exchange(m_leaveRequested, nullptr));
    m_siteWaitInput->DeliverHeldInput();
    if (!m_siteWaitInput->HoldsInput() && !m_leaveRequested)
        m_afterSiteRequest->stop();
}

// The close asked for during a request, once the request has ended and no dialog is open.
void MainWindow::OnCloseRetry() {
    if (m_waitingForSite || QApplication::activeModalWidget())
        return;
    m_closeRetry->stop();
    m_closeRequested = false;
    close();
}

void MainWindow::ShowAbout() {
    AboutDialog about(this);
    about.exec();
}

// ---------------------------------------------------------------------------------------------
// Closing and dropped files

// Every close request (the close box, Esc, the close timer) goes through the document, which
// offers the marked files first; a dismissed offer keeps the window open.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_waitingForSite || m_closeRequested) {
        m_closeRequested = true;
        m_closeRetry->start();
        event->ignore();
        return;
    }
    if (!m_doc.OnCloseDocument()) {
        event->ignore();
        return;
    }
    m_autoAdvanceTimer->stop();
    m_closeTimer->stop();
    event->accept();
}

bool MainWindow::OpenFromMenu(const QString& path) {
    if (m_waitingForSite)
        return false;
    if (!QFileInfo::exists(path)) {
        SetStatusText("No such file or folder: " + path.toStdString());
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
    if (paths.isEmpty() || m_waitingForSite)
        return;
    event->acceptProposedAction();
    activateWindow();
    raise();
    for (const QString& path : paths)
        m_documents.OpenDocumentFile(path.toStdString());
}
