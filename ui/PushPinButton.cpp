/*
 * A push pin painted from a strip of frames, with the logic of its look kept apart from the
 * widget. Events feed CPushPinStates, whose one state value tells both whether the pin is in and
 * which frame is painted. Changes that can alter the look go through Apply, which repaints when
 * the state differs. A toggle by mouse or Enter emits clicked() after the change, so a slot reads
 * the new position; SetPinned emits nothing. The last function sets or clears the stay-on-top flag
 * of a widget's window.
 */
#include "PushPinButton.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include "KeyPress.h"

// The strip lives in the resources of this static library: registering them from here makes
// the linker keep them in every program that uses the pin.
static void RegisterPinResources() {
    Q_INIT_RESOURCE(pin);
}

// A pinned pin keeps its look while held. An unpinned one goes to STATE_UP_PRESSED, which
// IsPinned() still counts as out, so Release can toggle from the state alone: STATE_UP, pressed to
// STATE_UP_PRESSED, released inside to STATE_DOWN.
void CPushPinStates::Press() {
    m_bPressed = true;
    if (!IsPinned())
        m_nState = STATE_UP_PRESSED;
}

bool CPushPinStates::Release(bool inside) {
    m_bPressed = false;
    if (!inside) {
        m_nState = IdleState();
        return false;
    }
    m_nState = IsPinned() ? STATE_UP : STATE_DOWN;
    return true;
}

void CPushPinStates::Move(bool inside) {
    if (inside) {
        if (IsPinned())
            m_nState = STATE_DOWN_HOVER;
        else
            m_nState = m_bPressed ? STATE_UP_PRESSED : STATE_UP_HOVER;
    } else if (m_nState == STATE_UP || m_nState == STATE_UP_PRESSED) {
        // Dragging off an unpinned pin drops the pressed look but leaves m_bPressed set, so coming
        // back inside shows STATE_UP_PRESSED again. Pinned looks stay as they are.
        m_nState = STATE_UP_HOVER;
    }
    m_bTracking = true;
}

void CPushPinStates::Leave() {
    if (!m_bTracking)
        return;
    m_nState = IdleState();
    m_bTracking = false;
}

void CPushPinStates::CaptureLost() {
    m_bPressed = false;
}

bool CPushPinStates::IsPinned() const {
    return m_nState == STATE_DOWN || m_nState == STATE_DOWN_HOVER || m_nState == STATE_DOWN_RAISED;
}

void CPushPinStates::SetPinned(bool pinned) {
    m_nState = pinned ? STATE_DOWN : STATE_UP;
}

CPushPinButton::CPushPinButton(QWidget* parent)
    : QWidget(parent), m_bitmap(MapToPalette(Strip(), palette())) {
    setMouseTracking(true);  // hover looks need the moves without a button held
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(sizeHint());
}

void CPushPinButton::SetPinned(bool pinned) {
    Apply([&] { m_states.SetPinned(pinned); });
}

QSize CPushPinButton::sizeHint() const {
    return QSize(m_bitmap.width() / m_nFrames, m_bitmap.height());
}

QImage CPushPinButton::Strip() {
    // A static's initializer runs once, so the resources are registered before the first load and
    // not again on later calls.
    static const bool registered = (RegisterPinResources(), true);
    Q_UNUSED(registered);
    return QImage(":/pin-strip.png");
}

QPixmap CPushPinButton::MapToPalette(const QImage& strip, const QPalette& palette) {
    const std::pair<QRgb, QColor> map[] = {
        {qRgb(0x00, 0x00, 0x00), palette.color(QPalette::ButtonText)},
        {qRgb(0x80, 0x80, 0x80), palette.color(QPalette::Dark)},
        {qRgb(0xC0, 0xC0, 0xC0), palette.color(QPalette::Window)},
        {qRgb(0xFF, 0xFF, 0xFF), palette.color(QPalette::Light)},
    };
    QImage mapped = strip.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < mapped.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(mapped.scanLine(y));
        for (int x = 0; x < mapped.width(); ++x) {
            for (const auto& [from, to] : map) {
                // Only exact matches are replaced; a pixel of another colour keeps its own.
                if (qRgb(qRed(line[x]), qGreen(line[x]), qBlue(line[x])) == from) {
                    line[x] = to.rgb();
                    // One replacement per pixel: if ButtonText were itself 0x808080, a black pixel
                    // would otherwise be matched again by the next entry and end up as Dark.
                    break;
                }
            }
        }
    }
    return QPixmap::fromImage(mapped);
}

void CPushPinButton::paintEvent(QPaintEvent*) {
    const int frameWidth = width();
    QPainter painter(this);
    // The fixed size makes the widget one frame wide, so its width is also the step through the
    // strip: at width 20, state 2 is copied from x = 40.
    painter.drawPixmap(0, 0, m_bitmap, frameWidth * m_states.State(), 0, frameWidth, height());
    // Only Tab gives the pin the focus, and only then is it framed.
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

// Enter on the focused pin toggles it as a click does (Space marks, as everywhere in the window).
void CPushPinButton::keyPressEvent(QKeyEvent* event) {
    if (IsPlainEnter(*event)) {
        Apply([&] { m_states.SetPinned(!m_states.IsPinned()); });
        emit clicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CPushPinButton::focusInEvent(QFocusEvent* event) {
    // Focus is no part of the pin's state, so Apply would not notice it; the frame needs its own
    // repaint.
    update();
    QWidget::focusInEvent(event);
}

void CPushPinButton::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

void CPushPinButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    Apply([&] { m_states.Press(); });
}

void CPushPinButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    bool toggled = false;
    Apply([&] { toggled = m_states.Release(rect().contains(event->position().toPoint())); });
    if (toggled)
        emit clicked();
}

void CPushPinButton::mouseMoveEvent(QMouseEvent* event) {
    // Qt keeps sending moves to the pressed widget while a button is held, even from outside it,
    // hence the test against the rectangle.
    Apply([&] { m_states.Move(rect().contains(event->position().toPoint())); });
}

void CPushPinButton::leaveEvent(QEvent* event) {
    Apply([&] { m_states.Leave(); });
    QWidget::leaveEvent(event);
}

void CPushPinButton::hideEvent(QHideEvent* event) {
    m_states.CaptureLost();
    QWidget::hideEvent(event);
}

void CPushPinButton::changeEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::PaletteChange:
            // Mapped afresh from the strip, since the current bitmap no longer holds the four
            // source colours to match.
            m_bitmap = MapToPalette(Strip(), palette());
            update();
            break;
        case QEvent::EnabledChange:
            if (!isEnabled())
                m_states.CaptureLost();  // a disabled widget gets no release
            break;
        case QEvent::ActivationChange:
            if (!isActiveWindow())
                m_states.CaptureLost();  // another window took the mouse
            break;
        default:
            break;
    }
    QWidget::changeEvent(event);
}

template <typename Change>
void CPushPinButton::Apply(Change change) {
    const int before = m_states.State();
    change();
    if (m_states.State() != before)
        update();
}

void SetWindowStaysOnTop(QWidget* widget, bool onTop) {
    QWidget* window = widget->window();
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
        return;
    // Changing a window flag hides the window in Qt, so visibility, activation and geometry are
    // read first and restored afterwards. A window that was hidden gets the flag and stays hidden.
    const bool shown = window->isVisible();
    const bool active = window->isActiveWindow();
    const QRect geometry = window->geometry();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (!shown)
        return;
    if (window->geometry() != geometry)
        window->setGeometry(geometry);
    window->show();
    if (active)  // the pin toggled from the keyboard keeps the keys
        window->activateWindow();
}
