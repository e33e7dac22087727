/*
 * Filters keyboard and mouse input before the widgets get it. CommandKeyFilter turns a few keys of
 * one window into commands, HeldKeys only reports which keys are down, and SiteWaitInput keeps
 * input back while a site request is waiting. What it keeps is cloned into a queue, and a timer
 * posts it to its receivers in order once the request has ended. Posted events pass through the
 * event filters again, so input that meets a new request is held once more.
 */
#include "WindowInput.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "KeyPress.h"
#include "document/ToneferryDoc.h"

namespace {

// How often held input is offered again once the request has ended.
constexpr int DELIVERY_MS = 50;

bool IsCommandKey(int key) {
    return key == Qt::Key_Right || key == Qt::Key_Left || key == Qt::Key_Space ||
           key == Qt::Key_Escape;
}

// True when a dialog is open over the window that `receiver` belongs to.
bool BehindDialog(QObject* receiver) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return false;
    if (receiver->isWidgetType())
        return static_cast<QWidget*>(receiver)->window() != modal;
    // Input can be addressed to a native window instead of a widget; only the dialog's own window
    // is then not behind it.
    return receiver != static_cast<QObject*>(modal->windowHandle());
}

// The widget a mouse event is for: the receiver itself, or the one under the pointer in a window
// of the program.
QWidget* Target(QObject* receiver, const QMouseEvent* event) {
    if (receiver->isWidgetType())
        return static_cast<QWidget*>(receiver);
    if (!receiver->isWindowType())
        return nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (static_cast<QObject*>(top->windowHandle()) == receiver) {
            // The event's position is relative to the native window, which matches the coordinates
            // of its top-level widget. Over bare background childAt() finds nothing, and the
            // window itself is the target.
            QWidget* child = top->childAt(event->position().toPoint());
            return child ? child : top;
        }
    return nullptr;
}

}  // namespace

CommandKeyFilter::CommandKeyFilter(QWidget* window, std::function<void(const QKeyEvent&)> command)
    : QObject(window), m_window(window), m_command(std::move(command)) {}

// Returning true ends the event here; false lets it go on to the widget. The checks run from the
// narrowest claim to the widest: text fields first, then Enter on a button, then the command keys.
bool CommandKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease &&
        event->type() != QEvent::ShortcutOverride)
        return false;
    // Events addressed to a native window drop out here, so a key is acted on only when it reaches
    // a widget.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != m_window)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // A text field needs the arrows and Space for editing; only Escape remains a command there.
    if (widget->inherits("QLineEdit") && key->key() != Qt::Key_Escape)
        return false;
    if (auto* button = qobject_cast<QAbstractButton*>(widget); button && IsPlainEnter(*key)) {
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        // Holding Enter clicks once, as the repeats are swallowed without a click.
        if (event->type() == QEvent::KeyPress && !key->isAutoRepeat() && button->isEnabled())
            button->click();
        return true;
    }
    if (!Unmodified(*key) || !IsCommandKey(key->key()))
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // Keep the key from being taken as a shortcut; the press follows.
        event->accept();
        return true;
    }
    // Auto-repeated presses are passed on as well, so a held arrow key calls the command
    // repeatedly.
    if (event->type() == QEvent::KeyPress)
        m_command(*key);
    return true;  // the release too: a button must not see half a Space
}

HeldKeys::HeldKeys(QObject* parent, CKeyRepeatRule& keys) : QObject(parent), m_keys(keys) {}

// Only watches: it returns false throughout, so no event is stopped here.
bool HeldKeys::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const auto* key = static_cast<QKeyEvent*>(event);
            // A held key can produce repeated release and press pairs; counting them would make it
            // look released while it is still down.
            if (key->isAutoRepeat())
                break;
            // Modifier and lock keys are not reported as held keys.
            switch (key->key()) {
                case Qt::Key_Shift:
                case Qt::Key_Control:
                case Qt::Key_Alt:
                case Qt::Key_AltGr:
                case Qt::Key_Meta:
                case Qt::Key_Super_L:
                case Qt::Key_Super_R:
                case Qt::Key_CapsLock:
                case Qt::Key_NumLock:
                    break;
                default:
                    if (event->type() == QEvent::KeyPress)
                        m_keys.KeyDown(key->key());
                    else
                        m_keys.KeyUp(key->key());
            }
            break;
        }
        case QEvent::ApplicationDeactivate:
            // Releases made while another program has the focus do not arrive here, so a key held
            // during the switch would otherwise stay down for good.
            m_keys.AllKeysUp();
            break;
        default:
            break;
    }
    return false;
}

SiteWaitInput::SiteWaitInput(QObject* parent, CToneferryDoc& doc,
                             std::function<std::optional<AxeChangeListing>(QWidget*)> listingOf)
    : QObject(parent), m_doc(doc), m_listingOf(std::move(listingOf)), m_delivery(new QTimer(this)) {
    m_delivery->setObjectName("afterSiteRequest");
    m_delivery->setInterval(DELIVERY_MS);
    connect(m_delivery, &QTimer::timeout, this, &SiteWaitInput::DeliverHeldInput);
}

SiteWaitInput::~SiteWaitInput() = default;

// Inactive unless a request is waiting. During one, Escape cancels it, other keys, mouse buttons
// and the wheel are held, and pointer movement and touch are dropped. Everything else, such as
// painting and timers, passes, so the windows stay alive.
bool SiteWaitInput::eventFilter(QObject* watched, QEvent* event) {
    if (!m_doc.SiteRequestWaiting())
        return false;
    switch (event->type()) {
        case QEvent::ShortcutOverride:
            // No shortcut fires: the key comes as a plain key press, which is held.
            event->accept();
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape && Unmodified(*key)) {
                if (event->type() == QEvent::KeyPress)
                    m_doc.CancelRequest();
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

void SiteWaitInput::Hold(QObject* receiver, const QEvent* event) {
    // The event belongs to Qt and is gone after the filter returns, so a clone is kept.
    m_held.emplace_back(receiver, std::unique_ptr<QEvent>(event->clone()));
    // Restarts a running timer, so delivery is tried 50 ms after the last held input at the
    // earliest.
    m_delivery->start();
}

// Turning off a checked switch that m_listingOf knows is the one click that works during a
// request. Its press is remembered and its release on the same box changes the document; neither
// is held, so the click is not replayed later. Every other button event is held, including a click
// on an unchecked switch.
void SiteWaitInput::OnMouseButton(QObject* receiver, QMouseEvent* event) {
    QWidget* target = Target(receiver, event);
    auto* checkBox = qobject_cast<QCheckBox*>(target);
    const std::optional<AxeChangeListing> listing = checkBox ? m_listingOf(checkBox) : std::nullopt;
    const bool onSwitch = listing && checkBox->isChecked() && event->button() == Qt::LeftButton;
    if (event->type() == QEvent::MouseButtonRelease && m_pressedSwitch) {
        // `onSwitch` is worked out afresh at the release, so a box unchecked since the press is
        // left alone. A release elsewhere cancels the click.
        if (target == m_pressedSwitch && onSwitch)
            m_doc.SetAxeChangeSwitch(*listing, false);
        m_pressedSwitch = nullptr;
        return;
    }
    // A double click's second press arrives as its own event type and counts as a press here.
    if (onSwitch && event->type() != QEvent::MouseButtonRelease) {
        m_pressedSwitch = checkBox;
        return;
    }
    Hold(receiver, event);
}

void SiteWaitInput::DeliverHeldInput() {
    if (m_doc.SiteRequestWaiting())
        return;
    while (!m_held.empty()) {
        auto& [receiver, event] = m_held.front();
        if (receiver) {
            // Stops at the first blocked event even if later ones could go, which keeps the input
            // in order; the timer stays on and tries again.
            if (BehindDialog(receiver))
                return;  // once the dialog has gone
            // postEvent() takes ownership, hence release(). Posting rather than sending means no
            // handler runs inside this loop, where it could start a request or add to m_held while
            // its front is in use.
            QCoreApplication::postEvent(receiver, event.release());
        }
        m_held.erase(m_held.begin());
    }
    m_delivery->stop();
}
