#include "BankAuditionDialog.h"

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListWidget>
#include <QPointer>
#include <QScreen>
#include <QStringList>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "DialogUnits.h"
#include "KeyPress.h"
#include "WindowInput.h"

const char* const CBankAuditionDlg::CAPTION = "Bank file audition";

CBankAuditionDlg::CBankAuditionDlg(SyxImage& bank, CDeviceLink& link, IAuditionView& view, int slot,
                                   CKeyRepeatRule& keys, bool hideNames, QWidget* parent,
                                   const QString& fileName)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_audition(bank, link, view, slot, hideNames),
      m_keys(keys) {
    setObjectName("310");
    setWindowTitle(fileName.isEmpty() ? QString(CAPTION) : QString(CAPTION) + " - " + fileName);
    setFont(DialogFont());

    m_list = new QListWidget(this);
    m_list->setObjectName("1002");
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The selected preset stays visible while the focus is elsewhere (on the main window, say).
    QPalette palette = m_list->palette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    m_list->setPalette(palette);
    for (size_t row = 0; row < m_audition.Presets().size(); ++row)
        m_list->addItem(QString::fromStdString(m_audition.RowText(row)));
    m_list->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    setFixedSize(DialogUnits(font()).Size(WIDTH_DLU, HEIGHT_DLU));

    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) { OnSelectionChanged(selected); });
}

void CBankAuditionDlg::OnSelectionChanged(const QItemSelection& selected) {
    // Only a row becoming selected sends; a row losing its selection does not.
    if (selected.indexes().isEmpty())
        return;
    m_audition.SendPreset(static_cast<size_t>(selected.indexes().first().row()));
}

void CBankAuditionDlg::keyPressEvent(QKeyEvent* event) {
    if (IsPlainEnter(*event)) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool CBankAuditionDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_list || event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (!MovesListSelection(*key))
        return QDialog::eventFilter(watched, event);
    // Each of these keys moves the selection, which sends the preset it lands on.
    StepByKey(m_keys, *key, [&] {
        // The list starts with its first row current but none selected: the first Up or Down
        // selects (and so sends) that row instead of stepping over it.
        if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) &&
            !m_list->selectionModel()->hasSelection() && m_list->currentRow() >= 0)
            m_list->setCurrentRow(m_list->currentRow(), QItemSelectionModel::ClearAndSelect);
        else
            static_cast<QObject*>(m_list)->event(key);
    });
    return true;
}

QRect PlaceBeside(const QRect& over, const QSize& size, const QRect& room) {
    const auto inside = [&](QRect rect) {
        rect.moveLeft(
            std::max(room.left(), std::min(rect.left(), room.right() + 1 - rect.width())));
        rect.moveTop(std::max(room.top(), std::min(rect.top(), room.bottom() + 1 - rect.height())));
        return rect;
    };
    const QRect candidates[] = {
        inside(QRect(QPoint(over.right() + 1, over.top()), size)),
        inside(QRect(QPoint(over.left() - size.width(), over.top()), size)),
        inside(QRect(QPoint(over.left(), over.bottom() + 1), size)),
        inside(QRect(QPoint(over.left(), over.top() - size.height()), size)),
    };
    const auto covered = [&](const QRect& rect) {
        const QRect common = rect.intersected(over);
        return common.isEmpty() ? 0 : common.width() * common.height();
    };
    const QRect* best = &candidates[0];
    for (const QRect& candidate : candidates)
        if (covered(candidate) < covered(*best))
            best = &candidate;
    return *best;
}

namespace {

// Beside the window it opens over, within that window's screen, a few pixels apart. A window
// shown a moment ago (a bank given on the command line) is not placed yet: it and the audition
// then go side by side in the middle of the screen, as far as they fit. Frames are taken as the
// window manager gives the main window's, or as a title bar before it has given them.
void PlaceBesideParent(QWidget* dialog) {
    QWidget* over = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    if (!over)
        return;
    dialog->adjustSize();
    const QScreen* screen = over->screen();
    if (!screen)
        return;
    const int gap = dialog->fontMetrics().height() / 2;
    const QRect room = screen->availableGeometry();
    const bool placed = over->windowHandle() && over->windowHandle()->isExposed();
    QMargins frame(over->geometry().left() - over->frameGeometry().left(),
                   over->geometry().top() - over->frameGeometry().top(),
                   over->frameGeometry().right() - over->geometry().right(),
                   over->frameGeometry().bottom() - over->geometry().bottom());
    if (frame.isNull())
        frame = QMargins(1, 2 * dialog->fontMetrics().height(), 1, 1);
    QRect window = over->geometry().marginsAdded(frame);
    const QSize size = dialog->size().grownBy(frame);
    if (!placed) {
        window.moveCenter(room.center());
        const int pair = window.width() + gap + size.width();
        if (pair <= room.width()) {
            window.moveLeft(room.center().x() - pair / 2);
            over->setGeometry(window.marginsRemoved(frame));
        }
    }
    const QRect place = PlaceBeside(window.marginsAdded(QMargins(gap, gap, gap, gap)), size, room);
    dialog->setGeometry(place.marginsRemoved(frame));
}

}  // namespace

QtBankAudition::QtBankAudition(QWidget* parent, CDeviceLink& link, CKeyRepeatRule& keys)
    : m_parent(parent), m_link(link), m_keys(keys) {}

std::vector<t_bankrow> QtBankAudition::RunBankAudition(SyxImage& bank, int slot,
                                                       IAuditionView& view, bool hideNames,
                                                       const std::string& fileName) {
    // Should the parent go while the dialog runs, it takes the dialog with it.
    const QPointer<CBankAuditionDlg> dialog = new CBankAuditionDlg(
        bank, m_link, view, slot, m_keys, hideNames, m_parent, QString::fromStdString(fileName));
    PlaceBesideParent(dialog);
    dialog->exec();
    std::vector<t_bankrow> sent;
    if (dialog)
        sent = dialog->Sent();
    delete dialog.data();
    return sent;
}

void QtBankAudition::WaitForKeysUp(const CKeyRepeatRule& keys) {
    while (keys.AnyKeyDown())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}
