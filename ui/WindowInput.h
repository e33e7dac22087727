#pragma once

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "axechange/AxeChangeSite.h"
#include "document/KeyRepeatRule.h"

class CToneferryDoc;
class QCheckBox;
class QMouseEvent;
class QTimer;
class QWidget;

// Runs `step` for a key press that steps through items, under the document's rule for keys held
// down: false (and nothing runs) for an auto-repeat made while the last step was still running.
template <typename Step>
bool StepByKey(CKeyRepeatRule& rule, const QKeyEvent& key, Step&& step) {
    if (!rule.Accepts(key.isAutoRepeat(), key.timestamp()))
        return false;
    QElapsedTimer took;
    took.start();
    std::forward<Step>(step)();
    rule.Stepped(key.timestamp(), static_cast<uint64_t>(took.elapsed()));
    return true;
}

// Right, Left, Space and Esc belong to the window, whatever control has the focus: they reach
// the window's commands before the focused control sees them (so Space never presses the focused
// button and the arrows never move a check box's focus or a list's selection). Enter presses the
// focused button or ticks the focused check box instead, as Space would elsewhere. Keys for other
// windows (a message box, an open drop-down list, the About box) pass untouched, and a text field
// keeps what is typed into it, all but Esc.
class CommandKeyFilter : public QObject {
  public:
    CommandKeyFilter(QWidget* window, std::function<void(const QKeyEvent&)> command);
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* m_window;
    std::function<void(const QKeyEvent&)> m_command;
};

// Tells the document's key rule which keys are down in any window of the program: each press and
// release that is not an auto-repeat, and every key up once the program loses the keyboard (the
// release then goes to another program). Modifier keys do not count.
class HeldKeys : public QObject {
  public:
    HeldKeys(QObject* parent, CKeyRepeatRule& keys);
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    CKeyRepeatRule& m_keys;
};

// The input of the program's windows while a request to the site waits (the document says when).
// Esc gives the request up; a click on the checked AxeChange switch turns it off, which gives the
// request up too. Every other key press and click is held, and delivered in its order once the
// request has ended and no dialog stands in its way, so that nothing typed is lost; pointer moves
// are dropped.
class SiteWaitInput : public QObject {
  public:
    // `listingOf` tells which listing an AxeChange switch is for (none for any other widget).
    SiteWaitInput(QObject* parent, CToneferryDoc& doc,
                  std::function<std::optional<AxeChangeListing>(QWidget*)> listingOf);
    ~SiteWaitInput() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Hold(QObject* receiver, const QEvent* event);
    void OnMouseButton(QObject* receiver, QMouseEvent* event);
    // Delivers what was held, as far as no dialog stands in the way of its window.
    void DeliverHeldInput();

    CToneferryDoc& m_doc;
    std::function<std::optional<AxeChangeListing>(QWidget*)> m_listingOf;
    QPointer<QCheckBox> m_pressedSwitch;
    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> m_held;
    QTimer* m_delivery;  // runs while input is held
};
