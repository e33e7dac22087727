#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

// The pin's looks and how the mouse moves it between them. No widget in here, so every sequence
// of mouse events can be played against it directly; CPushPinButton feeds it the real events.
//
// A click (press and release on the pin) toggles between up and down; the pointer over the pin
// shows the hover look, a held button the pressed look (while up), and dragging off before the
// release cancels the click.
class CPushPinStates {
  public:
    enum : int {
        STATE_UP = 0,           // not pinned, idle: pin lying on its side, flat
        STATE_UP_HOVER = 1,     // not pinned, pointer over it (or pressed and dragged off)
        STATE_UP_PRESSED = 2,   // not pinned, button held on it
        STATE_DOWN = 3,         // pinned, idle
        STATE_DOWN_HOVER = 4,   // pinned, pointer over it
        STATE_DOWN_RAISED = 5,  // pinned, raised look; no event leads here
        STATE_COUNT = 6,
    };

    // The left button went down on the pin; the pin then has the mouse to itself.
    void Press();
    // The left button came up. Returns true when the pin toggled (the pointer was inside), the
    // one case that notifies a click.
    bool Release(bool inside);
    // The pointer moved, inside the pin or (while the button is held) outside it. Asks for the
    // leave notification when none is pending.
    void Move(bool inside);
    // The pointer left the pin: back to the idle look, if the leave was asked for.
    void Leave();
    // The pin lost the mouse to something else before the release: it stops being pressed and
    // keeps its look.
    void CaptureLost();

    // Pinned means state 3, 4 or 5.
    bool IsPinned() const;
    // Down (state 3) or up (state 0), as restored from the settings.
    void SetPinned(bool pinned);

    int State() const { return m_nState; }
    bool IsPressed() const { return m_bPressed; }
    bool IsTracking() const { return m_bTracking; }

  private:
    int IdleState() const { return IsPinned() ? STATE_DOWN : STATE_UP; }

    bool m_bPressed = false;   // the left button went down on the pin and has not come up
    int m_nState = STATE_UP;   // also the frame drawn
    bool m_bTracking = false;  // a leave notification has been asked for
};

// The pin button in the top right corner of the main form (control 1017): one 20 x 19 frame of
// the strip pin-strip.png, chosen by the state. clicked() is emitted after the pin has toggled
// itself; the receiver reads IsPinned(). Tab reaches it (a focus frame then shows) and Enter
// toggles it.
class CPushPinButton : public QWidget {
    Q_OBJECT
  public:
    explicit CPushPinButton(QWidget* parent = nullptr);

    bool IsPinned() const { return m_states.IsPinned(); }
    void SetPinned(bool pinned);
    int State() const { return m_states.State(); }

    QSize sizeHint() const override;

    // The six frames side by side (120 x 19) as stored, before the palette mapping.
    static QImage Strip();
    // The strip with its black, dark grey, light grey and white replaced by the palette's text,
    // shadow, window and highlight colours, so the pin sits on the form like a native control.
    static QPixmap MapToPalette(const QImage& strip, const QPalette& palette);

  signals:
    void clicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // Runs one state change and redraws when the look changed.
    template <typename Change>
    void Apply(Change change);

    const int m_nFrames = CPushPinStates::STATE_COUNT;
    CPushPinStates m_states;
    QPixmap m_bitmap;  // the strip in the palette's colours
};

// Keeps a top-level window above other windows (or makes it ordinary again) without moving or
// resizing it. Changing the hint makes Qt re-create the native window, which hides it; a window
// that was shown is shown again. The main window calls it with the pin's state after each
// clicked() and once the "Pinned" setting has been restored:
//     SetWindowStaysOnTop(window(), m_pin->IsPinned());
void SetWindowStaysOnTop(QWidget* window, bool onTop);
