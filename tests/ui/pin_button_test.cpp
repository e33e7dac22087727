// The pin button: its mouse states, played as event sequences, and the widget that feeds them
// real mouse events and draws one frame of the strip.

#include <QSignalSpy>
#include <QTest>

#include <set>
#include <tuple>
#include <vector>

#include "PushPinButton.h"

namespace {

using States = CPushPinStates;

// Release and Move come in two forms because the states are told only whether the pointer is over
// the pin, as a bool, and know no coordinates. A lost capture is an event of its own: it ends the
// press without a release.
enum class Event { Press, ReleaseIn, ReleaseOut, MoveIn, MoveOut, Leave, CaptureLost };

// Used twice: ParseEvent looks up the words of the table rows here, and the exhaustive walk takes
// the list as its full set of events. An enumerator left out here would be skipped by that walk
// without any test failing.
const std::vector<std::pair<QString, Event>> EVENT_NAMES = {
    {"press", Event::Press},
    {"release-in", Event::ReleaseIn},
    {"release-out", Event::ReleaseOut},
    {"move-in", Event::MoveIn},
    {"move-out", Event::MoveOut},
    {"leave", Event::Leave},
    {"lost", Event::CaptureLost},
};

// Plays one event; returns true when it notified a click.
bool Play(States& states, Event event) {
    // Only the two releases can notify, so only they pass on a result. With no default label, a
    // compiler that warns about unhandled enumerators can point at a new one.
    switch (event) {
        case Event::Press:
            states.Press();
            return false;
        case Event::ReleaseIn:
            return states.Release(true);
        case Event::ReleaseOut:
            return states.Release(false);
        case Event::MoveIn:
            states.Move(true);
            return false;
        case Event::MoveOut:
            states.Move(false);
            return false;
        case Event::Leave:
            states.Leave();
            return false;
        case Event::CaptureLost:
            states.CaptureLost();
            return false;
    }
    return false;
}

// A misspelt word in a row ends the whole run through qFatal, which does not return; that is why
// no return statement follows it.
Event ParseEvent(const QString& name) {
    for (const auto& [text, event] : EVENT_NAMES) {
        if (text == name)
            return event;
    }
    qFatal("unknown event %s", qPrintable(name));
}

// Frames lie side by side, 20 pixels wide and 19 high: index 3 covers x from 60 to 79. The
// conversion gives the same pixel format as PinWindow::Grab, so the two images can be compared
// directly.
QImage Frame(const QImage& strip, int index) {
    return strip.copy(index * 20, 0, 20, 19).convertToFormat(QImage::Format_RGB32);
}

// The palette that leaves the strip's greys as they are stored.
QPalette StoredGreys() {
    // setColor without a colour group sets the active, inactive and disabled groups alike, so the
    // painted colours do not depend on whether the test window has the focus.
    QPalette palette;
    palette.setColor(QPalette::ButtonText, QColor(0x00, 0x00, 0x00));
    palette.setColor(QPalette::Dark, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    palette.setColor(QPalette::Light, QColor(0xFF, 0xFF, 0xFF));
    return palette;
}

// A shown window with the pin away from its edges, so the pointer can leave the pin and stay
// in the window.
struct PinWindow {
    // A constructor cannot use QVERIFY, which returns from the calling test function, so the
    // outcome is kept in ok and each test checks it before it sends any event.
    explicit PinWindow(const QPalette& palette = StoredGreys()) {
        window.setPalette(palette);
        window.resize(100, 80);
        pin = new CPushPinButton(&window);
        pin->move(40, 30);
        window.show();
        ok = QTest::qWaitForWindowExposed(&window);
    }

    // The mouse goes through the window, as the platform's would: the pin has it to itself
    // while the button is held and hears of the pointer leaving. Positions are the pin's.
    void Move(QPoint at) { QTest::mouseMove(Handle(), InWindow(at)); }
    void Press(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mousePress(Handle(), button, {}, InWindow(at));
    }
    void Release(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseRelease(Handle(), button, {}, InWindow(at));
    }
    void Click(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(Handle(), button, {}, InWindow(at));
    }

    QImage Grab() const { return pin->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // The native window exists only once the widget has been shown, so this is of use after the
    // constructor's show().
    QWindow* Handle() { return window.windowHandle(); }
    QPoint InWindow(QPoint at) const { return pin->mapTo(&window, at); }

    QWidget window;
    // Owned by window as its child and destroyed with it; it must not be deleted here.
    CPushPinButton* pin;
    bool ok = false;
    const QPoint inside{10, 9};
    // With the pin at (40, 30) this is (15, 10) in the window: off the pin, yet still within the
    // 100 by 80 window. The inside point becomes (50, 39).
    const QPoint outside{-25, -20};
};

}  // namespace

class PinButtonTest : public QObject {
    Q_OBJECT
  private slots:
    void mouseSequences_data();
    void mouseSequences();
    void everyLookButTheRaisedDownOneIsReachable();
    void clickOnTheWidgetTogglesAndNotifiesOnce();
    void releaseOutsideTheWidgetCancels_data();
    void releaseOutsideTheWidgetCancels();
    void pointerLeavingThePinDropsTheHoverLook();
    void widgetIsOneFrameOfTheStrip();
    void paintsTheFrameOfItsState_data();
    void paintsTheFrameOfItsState();
    void paintsTheStripsGreysInThePalettesColours();
    void staysOnTopWithoutMovingOrHiding();
};

// pinned is the state restored before the first event; the last four columns are what must hold
// after the last one. States 0, 1 and 2 are the raised pin at rest, hovered and held; 3 and 4 are
// the pushed-in pin at rest and hovered.
void PinButtonTest::mouseSequences_data() {
    QTest::addColumn<bool>("pinned");
    QTest::addColumn<QString>("events");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<bool>("tracking");

    // clang-format off
    QTest::newRow("click pins") << false << "move-in press release-in" << 3 << 1 << false << true;
    QTest::newRow("click unpins") << true << "move-in press release-in" << 0 << 1 << false << true;
    // Tracking means that a leave event is awaited. A move turns it on and a press alone does not,
    // hence false here and true in the row that starts with a move.
    QTest::newRow("click with no move before it") << false << "press release-in" << 3 << 1 << false << false;
    // The state goes 0, 2, 3, 3, 0: the first press shows the held look, its release pins, the
    // second press leaves the pinned look alone and its release unpins.
    QTest::newRow("two clicks come back up") << false << "press release-in press release-in" << 0 << 2 << false << false;
    QTest::newRow("hover while up") << false << "move-in" << 1 << 0 << false << true;
    QTest::newRow("hover while down") << true << "move-in" << 4 << 0 << false << true;
    // A click ends in the resting look, 3, even with the pointer still over the pin. Only the next
    // move brings the hover look, 4.
    QTest::newRow("hover after a click that pinned") << false << "move-in press release-in move-in" << 4 << 1 << false << true;
    QTest::newRow("held while up") << false << "move-in press" << 2 << 0 << true << true;
    QTest::newRow("held and moved on the pin") << false << "press move-in" << 2 << 0 << true << true;
    QTest::newRow("held while down keeps its look") << true << "press" << 3 << 0 << true << false;
    QTest::newRow("held on the hovered down pin") << true << "move-in press" << 4 << 0 << true << true;
    QTest::newRow("held and dragged off shows hover") << false << "move-in press move-out" << 1 << 0 << true << true;
    QTest::newRow("dragged off and back shows held") << false << "press move-out move-in" << 2 << 0 << true << true;
    QTest::newRow("dragged off while down") << true << "move-in press move-out" << 4 << 0 << true << true;
    // Continues the drag above: state 1 while held off the pin, then 0 on release with no click.
    // Tracking stays on, since no leave has arrived yet.
    QTest::newRow("released off the pin cancels while up") << false << "move-in press move-out release-out" << 0 << 0 << false << true;
    QTest::newRow("released off the pin cancels while down") << true << "move-in press move-out release-out" << 3 << 0 << false << true;
    QTest::newRow("released off, then the leave") << false << "press move-out release-out leave" << 0 << 0 << false << false;
    QTest::newRow("leave resets hover while up") << false << "move-in leave" << 0 << 0 << false << false;
    QTest::newRow("leave resets hover while down") << true << "move-in leave" << 3 << 0 << false << false;
    // A leave resets the look and the tracking but not the press: the button is still down.
    QTest::newRow("leave resets the held look") << false << "move-in press leave" << 0 << 0 << true << false;
    // Without a move before it there is no tracking, so the leave is ignored and the held look
    // stays.
    QTest::newRow("leave nobody asked for") << false << "press leave" << 2 << 0 << true << false;
    // Losing the capture clears the press but leaves the look at 2; the next row shows a move then
    // turning it into plain hover, 1.
    QTest::newRow("capture lost keeps the held look") << false << "move-in press lost" << 2 << 0 << false << true;
    QTest::newRow("capture lost, then hover") << false << "move-in press lost move-in" << 1 << 0 << false << true;
    QTest::newRow("capture lost while down") << true << "move-in press lost" << 4 << 0 << false << true;
    // The press is already gone when the release comes, so nothing is notified, but the release
    // still brings the look back to rest.
    QTest::newRow("capture lost, released off") << false << "press lost release-out" << 0 << 0 << false << false;
    // clang-format on
}

void PinButtonTest::mouseSequences() {
    QFETCH(bool, pinned);
    QFETCH(QString, events);
    QFETCH(int, state);
    QFETCH(int, clicks);
    QFETCH(bool, pressed);
    QFETCH(bool, tracking);

    States states;
    states.SetPinned(pinned);
    int notified = 0;
    for (const QString& name : events.split(' ', Qt::SkipEmptyParts))
        notified += Play(states, ParseEvent(name)) ? 1 : 0;

    QCOMPARE(states.State(), state);
    QCOMPARE(notified, clicks);
    QCOMPARE(states.IsPressed(), pressed);
    QCOMPARE(states.IsTracking(), tracking);
    // Ties the numbering to the pinned flag: 3 and above must mean pinned, below 3 not.
    QCOMPARE(states.IsPinned(), state >= 3);
}

// Every sequence of events from either restored state: each look but the raised down one (5) is
// reachable, and that one never is.
void PinButtonTest::everyLookButTheRaisedDownOneIsReachable() {
    // Two objects with the same key are taken to behave alike from then on. A new member of the
    // states that affects later events must be added here, or the walk may stop short of some of
    // them.
    auto key = [](const States& s) {
        return std::make_tuple(s.State(), s.IsPressed(), s.IsTracking());
    };
    std::vector<States> pending(2);
    pending[1].SetPinned(true);
    std::set<std::tuple<int, bool, bool>> seen = {key(pending[0]), key(pending[1])};
    std::set<int> looks;
    // Each key is queued at most once, so the walk ends when no event leads to a new one. The
    // order of visiting does not affect the result.
    while (!pending.empty()) {
        // A copy, because pop_back destroys the element, and because each event below has to start
        // from the same state.
        const States from = pending.back();
        pending.pop_back();
        looks.insert(from.State());
        for (const auto& [name, event] : EVENT_NAMES) {
            States to = from;
            Play(to, event);
            if (seen.insert(key(to)).second)
                pending.push_back(to);
        }
    }
    // Comparing the whole set checks both halves at once: a look that is not reached and an
    // unexpected 5 fail alike.
    QCOMPARE(looks, (std::set<int>{0, 1, 2, 3, 4}));
}

void PinButtonTest::clickOnTheWidgetTogglesAndNotifiesOnce() {
    PinWindow w;
    QVERIFY(w.ok);
    QSignalSpy clicked(w.pin, &CPushPinButton::clicked);
    std::vector<bool> pinnedAtEachClick;
    // Runs during the emission, so it records what a listener would read from the pin at that
    // moment, which the count kept by the spy cannot show.
    connect(w.pin, &CPushPinButton::clicked, this,
            [&] { pinnedAtEachClick.push_back(w.pin->IsPinned()); });

    w.Move(w.inside);
    w.Click(w.inside);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(w.pin->State(), 3);

    // Only the left button operates the pin: the count must stay at 1.
    w.Click(w.inside, Qt::RightButton);
    QCOMPARE(clicked.count(), 1);

    w.Click(w.inside);
    QCOMPARE(clicked.count(), 2);
    QCOMPARE(w.pin->State(), 0);
    // The pin has toggled itself before it tells anyone.
    QCOMPARE(pinnedAtEachClick, (std::vector<bool>{true, false}));
}

void PinButtonTest::releaseOutsideTheWidgetCancels_data() {
    QTest::addColumn<bool>("pinned");
    QTest::newRow("up") << false;
    QTest::newRow("down") << true;
}

void PinButtonTest::releaseOutsideTheWidgetCancels() {
    QFETCH(bool, pinned);
    PinWindow w;
    QVERIFY(w.ok);
    w.pin->SetPinned(pinned);
    QSignalSpy clicked(w.pin, &CPushPinButton::clicked);

    w.Move(w.inside);
    w.Press(w.inside);
    // With the button held, the pin keeps receiving the mouse, so this reaches it as a move off
    // the pin and not as a leave.
    w.Move(w.outside);
    QCOMPARE(w.pin->State(), pinned ? 4 : 1);  // still the pin's: the button is held
    w.Release(w.outside);

    QCOMPARE(clicked.count(), 0);
    QCOMPARE(w.pin->IsPinned(), pinned);
    QCOMPARE(w.pin->State(), pinned ? 3 : 0);
}

void PinButtonTest::pointerLeavingThePinDropsTheHoverLook() {
    PinWindow w;
    QVERIFY(w.ok);
    w.Move(w.inside);
    QCOMPARE(w.pin->State(), 1);
    // The same move as in the drag test but with no button held: the pin gets a leave and drops to
    // 0, where the drag shows 1.
    w.Move(w.outside);
    QCOMPARE(w.pin->State(), 0);
}

void PinButtonTest::widgetIsOneFrameOfTheStrip() {
    const QImage strip = CPushPinButton::Strip();
    QCOMPARE(strip.size(), QSize(120, 19));
    // All 15 pairs must differ; otherwise the painting test could not tell a wrong frame from the
    // right one.
    for (int a = 0; a < 6; ++a) {
        for (int b = a + 1; b < 6; ++b)
            QVERIFY2(Frame(strip, a) != Frame(strip, b),
                     qPrintable(QString("%1 %2").arg(a).arg(b)));
    }

    PinWindow w;
    QVERIFY(w.ok);
    QCOMPARE(w.pin->size(), QSize(20, 19));
    QCOMPARE(w.pin->sizeHint(), QSize(20, 19));
}

// There is no row for the pushed-in pin being held, as a press leaves its look at 3 or 4.
void PinButtonTest::paintsTheFrameOfItsState_data() {
    QTest::addColumn<bool>("pinned");
    QTest::addColumn<bool>("hover");
    QTest::addColumn<bool>("held");
    QTest::addColumn<int>("frame");
    QTest::newRow("up") << false << false << false << 0;
    QTest::newRow("up, pointer over it") << false << true << false << 1;
    QTest::newRow("up, held") << false << true << true << 2;
    QTest::newRow("down") << true << false << false << 3;
    QTest::newRow("down, pointer over it") << true << true << false << 4;
}

void PinButtonTest::paintsTheFrameOfItsState() {
    QFETCH(bool, pinned);
    QFETCH(bool, hover);
    QFETCH(bool, held);
    QFETCH(int, frame);
    PinWindow w;
    QVERIFY(w.ok);
    w.pin->SetPinned(pinned);
    if (hover)
        w.Move(w.inside);
    if (held)
        w.Press(w.inside);

    // Checked before the picture, so that a failure tells a wrong state from wrong painting.
    QCOMPARE(w.pin->State(), frame);
    const QImage painted = w.Grab();
    // The picture is already taken, so the release cannot change it. It comes before the
    // comparison, which returns on a mismatch and would leave the button down for the next row;
    // off the pin, it does not count as a click.
    if (held)
        w.Release(w.outside);
    QCOMPARE(painted, Frame(CPushPinButton::Strip(), frame));
}

// Black, dark grey, light grey and white follow the palette; the pin's red stays red.
void PinButtonTest::paintsTheStripsGreysInThePalettesColours() {
    QPalette palette = StoredGreys();
    // These differ from each other and from the stored greys, so a swapped role or a grey left
    // unmapped shows up.
    const QColor text(0x10, 0x20, 0x30), shadow(0x40, 0x50, 0x60), window(0x70, 0x80, 0x90),
        light(0xA0, 0xB0, 0xC0);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Dark, shadow);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Light, light);
    PinWindow w(palette);
    QVERIFY(w.ok);
    w.pin->SetPinned(true);  // frame 3 has all four greys and the red

    const QImage stored = Frame(CPushPinButton::Strip(), 3);
    const QImage painted = w.Grab();
    const std::vector<std::pair<QRgb, QColor>> expected = {
        {qRgb(0x00, 0x00, 0x00), text},
        {qRgb(0x80, 0x80, 0x80), shadow},
        {qRgb(0xC0, 0xC0, 0xC0), window},
        {qRgb(0xFF, 0xFF, 0xFF), light},
        {qRgb(0xFF, 0x00, 0x00), QColor(0xFF, 0x00, 0x00)},
    };
    std::set<QRgb> coloursSeen;
    for (int y = 0; y < stored.height(); ++y) {
        for (int x = 0; x < stored.width(); ++x) {
            const QRgb from = stored.pixel(x, y);
            coloursSeen.insert(from);
            // Colours of the frame that are not in the table are passed over without a check.
            for (const auto& [grey, to] : expected) {
                if (from == grey)
                    QCOMPARE(QColor(painted.pixel(x, y)), to);
            }
        }
    }
    // Without this, a colour absent from the frame would pass the loop above untested.
    for (const auto& [grey, to] : expected)
        QVERIFY(coloursSeen.count(grey));
}

void PinButtonTest::staysOnTopWithoutMovingOrHiding() {
    PinWindow w;
    QVERIFY(w.ok);
    w.window.setGeometry(120, 90, 140, 70);
    // Read back rather than taken from the request, since the platform may have adjusted it.
    const QRect geometry = w.window.geometry();

    // Given the pin, the call has to act on the window that holds it. Changing window flags in Qt
    // hides a shown window, hence the checks of visibility and geometry after each call.
    SetWindowStaysOnTop(w.pin, true);
    QVERIFY(w.window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(w.window.isVisible());
    QCOMPARE(w.window.geometry(), geometry);

    SetWindowStaysOnTop(w.pin, false);
    QVERIFY(!w.window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(w.window.isVisible());
    QCOMPARE(w.window.geometry(), geometry);
}

QTEST_MAIN(PinButtonTest)
#include "pin_button_test.moc"
