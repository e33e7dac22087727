#include "QtUserPrompts.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMessageBox>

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

int QtUserPrompts::PopupSlotMenu(int count) {
    QMenu menu;
    for (int i = 1; i <= count; ++i)
        menu.addAction(QString::number(i))->setData(i);
    // The menu takes the keyboard focus, so a click elsewhere or Esc dismisses it.
    QAction* chosen = menu.exec(QCursor::pos());
    return chosen ? chosen->data().toInt() : 0;
}
