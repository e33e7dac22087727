/*
 * Puts message boxes and the slot menu in front of the user, each blocking in a nested event loop
 * until it is answered or dismissed. A message box first goes through KeepAbove(), which ties it
 * to the window in front; the menu opens at the pointer instead. Both live on the stack, so
 * neither outlasts its call.
 */
#include "QtUserPrompts.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMessageBox>
#include <algorithm>

namespace {

QMessageBox::Icon IconOf(MessageKind kind) {
    switch (kind) {
        case MessageKind::Information:
            return QMessageBox::Information;
        case MessageKind::Warning:
            return QMessageBox::Warning;
        case MessageKind::Error:
            return QMessageBox::Critical;
        case MessageKind::Question:
            return QMessageBox::Question;
    }
    return QMessageBox::Warning;
}

}  // namespace

QWidget* FrontWindow() {
    // A modal dialog is found even while another program has the focus, when activeWindow() is
    // nullptr.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

void KeepAbove(QWidget* box, QWidget* front) {
    if (!front)
        front = FrontWindow();
    if (!front || front == box)
        return;
    front = front->window();
    // Passing the flags keeps the box a window of its own; setParent() with the parent alone would
    // clear them and embed it in `front`. Reparenting also hides a widget, so this has to come
    // before the box is shown.
    box->setParent(front, box->windowFlags());
    if (front->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

void QtUserPrompts::MessageBox(const std::string& text, MessageKind kind) {
    QMessageBox box(IconOf(kind), QApplication::applicationName(), QString::fromStdString(text),
                    QMessageBox::Ok);
    KeepAbove(&box);
    box.exec();
}

const char* const QtUserPrompts::SLOT_MENU_TITLE = "Send IRs to user cab slot";

// Under its title, the slots themselves when there are a hundred at most, else one submenu per
// hundred ("1-100", ..., "501-512"), so every slot of the XL can be reached on any screen.
int QtUserPrompts::PopupSlotMenu(int count) {
    QMenu menu;
    menu.setObjectName("slotMenu");
    menu.setTitle(SLOT_MENU_TITLE);
    QAction* title = menu.addAction(SLOT_MENU_TITLE);
    title->setEnabled(false);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    menu.addSeparator();

    // Stays 0 when the menu is dismissed without a choice.
    int chosen = 0;
    auto addSlot = [&](QMenu& into, int slot) {
        QAction* action = into.addAction(QString::number(slot));
        action->setData(slot);
        // `slot` is copied because each action needs its own number; `chosen` and `menu` can be
        // references, as both outlive exec().
        QObject::connect(action, &QAction::triggered, &menu, [&chosen, &menu, slot] {
            chosen = slot;
            menu.close();
        });
    };
    if (count <= SLOTS_PER_SUBMENU) {
        for (int slot = 1; slot <= count; ++slot)
            addSlot(menu, slot);
    } else {
        for (int first = 1; first <= count; first += SLOTS_PER_SUBMENU) {
            // For 512 slots the last round has first = 501, and min(600, 512) ends it at 512.
            const int last = std::min(first + SLOTS_PER_SUBMENU - 1, count);
            QMenu* hundred = menu.addMenu(QString("%1-%2").arg(first).arg(last));
            for (int slot = first; slot <= last; ++slot)
                addSlot(*hundred, slot);
        }
    }
    // The menu takes the keyboard focus, so a click elsewhere or Esc dismisses it.
    menu.exec(QCursor::pos());
    return chosen;
}
