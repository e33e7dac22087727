#include "MainForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "AboutDialog.h"
#include "DialogUnits.h"
#include "PushPinButton.h"
#include "StatusLabel.h"
#include "sysex/Sysex.h"

namespace {

enum class Kind { Status, Check, Button, Toggle, DropDown, Label, Progress, Pin, Link };

// One control of the form, in the order of the form: its number (the object name), its kind, its
// text (a drop-down list's entries, separated by "|"), its place in dialog units, its tooltip, the
// control of the document's navigation state it shows, and the letter that Alt reaches it by
// (underlined where it first stands in the text; a label's goes to the control after it).
struct t_formcontrol {
    const char* id;
    Kind kind;
    const char* text;
    int x, y, width, height;
    const char* tip;
    std::optional<Control> control;
    char key = 0;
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
     {},
     'g'},
    {"1020",
     Kind::Check,
     "Navigate in AxeChange IRs",
     199,
     7,
     115,
     16,
     "Step through the IRs listed on the AxeChange site",
     {},
     'i'},
    {"1017", Kind::Pin, "", 320, 0, 15, 14, "Keep this window above the others", {}},
    {"1004", Kind::Button, "Prev !", 7, 64, 53, 15, "Send the previous item (Left)", Control::Prev,
     'p'},
    {"1000", Kind::Progress, "", 62, 67, 211, 9, "How much of the current file has been sent", {}},
    {"1003", Kind::Button, "Next !", 275, 64, 53, 15, "Send the next item (Right)", Control::Next,
     'n'},
    {"1008", Kind::Button, "Mark IR/Preset", 127, 79, 82, 15,
     "Mark the current item to keep it, and go on to the next (Space)", Control::Mark, 'm'},
    {"1018", Kind::Button, "Now use the marked files", 121, 94, 93, 15,
     "Step through the marked items only", Control::UseMarked, 'u'},
    {"1011", Kind::Button, "Randomize order", 246, 107, 82, 15,
     "Shuffle the collection and send its new first item", Control::Randomize, 'r'},
    {"cabLabel", Kind::Label, "CAB block(s) :", 7, 111, 50, 9, CAB_BLOCK_TIP, {}, 'c'},
    {"1014", Kind::DropDown, "1|2|Both", 55, 109, 35, 41, CAB_BLOCK_TIP, {}},
    {"1012", Kind::Check, "Loop at the end", 7, 123, 65, 11,
     "Let Next go from the last item back to the first", Control::Loop, 'l'},
    {"1015",
     Kind::Toggle,
     "Associated with .syx files",
     234,
     127,
     94,
     16,
     "Open .syx files with this program from the file manager",
     {},
     'a'},
    {"1010", Kind::Check, "Hide names during auditions", 7, 135, 113, 11,
     "Hide the names of the items sent, for blind auditions", Control::HideNames, 'd'},
    {"1006", Kind::Check, "Automatically send next file after", 7, 147, 124, 11,
     "Send the next item every few seconds", Control::AutoSend, 's'},
    {"1007", Kind::DropDown, "5|10|15|20|25|30|60", 133, 146, 28, 77, SECONDS_TIP,
     Control::Seconds},
    {"secondsLabel", Kind::Label, "seconds", 165, 147, 31, 11, SECONDS_TIP, {}},
    {"device", Kind::Label, "", 124, 124, 106, 10, "The device that answered", {}},
    {"1005", Kind::Link, "Donate :)", 292, 147, 36, 11, "Support the author", {}},
};

// The order Tab goes through the form's controls: across the top, the steps, then the left
// column from top to bottom and the right one.
const char* const TAB_ORDER[] = {"1019", "1020", "1017", "1004", "1003", "1008", "1018", "1014",
                                 "1012", "1010", "1006", "1007", "1011", "1015", "1005"};

// The text with "&" before the first `key` in it (any letter case), so that Alt and the key reach
// the control.
QString WithMnemonic(const char* text, char key) {
    QString marked(text);
    if (key == 0)
        return marked;
    const int at = marked.indexOf(QChar(key), 0, Qt::CaseInsensitive);
    if (at >= 0)
        marked.insert(at, '&');
    return marked;
}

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

// Widens the controls of a row whose text needs more room than they have (check boxes, labels
// and buttons only), and moves each later one clear of the one before it. A control alone on its
// row whose right edge is the form's right margin (`rightEdge`, the x past it) keeps that edge
// and grows to the left.
void FitRowToTexts(const std::vector<QWidget*>& row, int gap, int rightEdge) {
    const QWidget* previous = nullptr;
    for (QWidget* control : row) {
        if (previous && control->x() < previous->geometry().right() + 1 + gap)
            control->move(previous->geometry().right() + 1 + gap, control->y());
        const bool hasText =
            qobject_cast<QAbstractButton*>(control) || qobject_cast<QLabel*>(control);
        const int wanted = control->sizeHint().width();
        if (hasText && wanted > control->width()) {
            // Each edge is rounded on its own: a pixel either way is the same edge.
            const bool rightAligned =
                row.size() == 1 && std::abs(control->geometry().right() + 1 - rightEdge) <= 1;
            control->setGeometry(rightAligned ? rightEdge - wanted : control->x(), control->y(),
                                 wanted, control->height());
        }
        previous = control;
    }
}

// Shows the state of a check box drawn as a push button plainly: the style's check mark on the
// button, ticked while it is on, and a tooltip that says on or off.
void ShowCheckState(QPushButton* button, const QString& on, const QString& off) {
    const bool checked = button->isChecked();
    QStyleOptionButton option;
    option.initFrom(button);
    option.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
    const QStyle* style = button->style();
    const QSize size(style->pixelMetric(QStyle::PM_IndicatorWidth, &option, button),
                     style->pixelMetric(QStyle::PM_IndicatorHeight, &option, button));
    option.rect = QRect(QPoint(), size);
    const qreal ratio = button->devicePixelRatioF();
    QPixmap mark(size * ratio);
    mark.setDevicePixelRatio(ratio);
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, button);
    painter.end();
    button->setIconSize(size);
    button->setIcon(QIcon(mark));
    button->setToolTip(checked ? on : off);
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
            made = new QCheckBox(WithMnemonic(row.text, row.key), form);
            break;
        case Kind::Button:
        case Kind::Toggle: {
            auto* button = new QPushButton(WithMnemonic(row.text, row.key), form);
            button->setAutoDefault(false);
            // A check box drawn as a push button: down, and ticked, while it is on.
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
            made = new QLabel(WithMnemonic(row.text, row.key), form);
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
    if (row.kind == Kind::Toggle) {
        auto* button = static_cast<QPushButton*>(made);
        const QString tip(row.tip);
        const QString on = "On: " + tip.left(1).toLower() + tip.mid(1);
        const QString off = "Off: click to " + tip.left(1).toLower() + tip.mid(1);
        ShowCheckState(button, on, off);
        QObject::connect(button, &QPushButton::toggled, button,
                         [button, on, off] { ShowCheckState(button, on, off); });
    }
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

QWidget* CreateMainForm(QWidget* parent, uint8_t deviceModel,
                        std::array<QWidget*, CONTROL_COUNT>& controls) {
    auto* form = new QWidget(parent);
    form->setObjectName("101");
    form->setFont(DialogFont());
    const DialogUnits units(form->font());
    form->setFixedSize(units.Size(335, 165));
    form->setToolTip("Drop files, folders or archives here. Esc closes the window.");

    for (const t_formcontrol& row : FORM) {
        QWidget* made = MakeControl(row, units, form);
        if (row.control) {
            controls[static_cast<size_t>(*row.control)] = made;
            made->setEnabled(false);  // until a collection is opened
        }
    }
    form->findChild<QLabel*>("secondsLabel")->setEnabled(false);  // for good
    form->findChild<QLabel*>("cabLabel")->setBuddy(form->findChild<QWidget*>("1014"));
    form->findChild<QWidget*>("1017")->setFocusPolicy(Qt::TabFocus);
    form->findChild<QLabel*>("secondsLabel")->setBuddy(form->findChild<QWidget*>("1007"));
    // What a screen reader names the pin by: it has no text of its own.
    form->findChild<QWidget*>("1017")->setAccessibleName("Keep this window above the others");
    for (size_t i = 1; i < std::size(TAB_ORDER); ++i)
        QWidget::setTabOrder(form->findChild<QWidget*>(TAB_ORDER[i - 1]),
                             form->findChild<QWidget*>(TAB_ORDER[i]));
    // The model that answered, so that a refusal naming a model can be understood.
    auto* device = form->findChild<QLabel*>("device");
    device->setText(DeviceModelName(deviceModel));
    device->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

    // A face wider than the one the form was drawn for must not cut a text: such a control grows
    // to its text, the controls after it on its row move along, and the form grows to hold them.
    for (const std::vector<const char*>& ids : FORM_ROWS) {
        std::vector<QWidget*> row;
        for (const char* id : ids)
            row.push_back(form->findChild<QWidget*>(id));
        FitRowToTexts(row, units.X(2), units.X(328));
    }
    // The device's name is centred in its place; it gives way, on both sides, to the association
    // switch grown to its left.
    const QRect toggle = form->findChild<QWidget*>("1015")->geometry();
    const QRect named = device->geometry();
    if (named.intersects(toggle)) {
        const int half = toggle.left() - units.X(2) - named.center().x();
        device->setGeometry(named.center().x() - half, named.y(), 2 * half, named.height());
    }
    int right = 0;
    for (const QWidget* child : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        right = std::max(right, child->geometry().right() + 1);
    if (right + units.X(7) > form->width())
        form->setFixedWidth(right + units.X(7));
    return form;
}
