/*
 * Shows the item model as a table with a filter field above it. Filtering is done by the model and
 * sorting by a proxy between model and table, so a table row and a model row are different
 * numbers, converted by ModelRow and TableRow. An event filter sees the keys and clicks before the
 * widgets do; those that choose a row end in the rowActivated signal. Afterwards SelectCurrentRow
 * puts the selection back on the document's current item, so the selection follows the document
 * and not the other way round.
 */
#include "ItemListPane.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include "KeyPress.h"
#include "WindowInput.h"

namespace {

// Rows the list shows at first; the window may then be made larger or smaller.
constexpr int FIRST_ROWS = 12;
// Rows it shows at least.
constexpr int MIN_ROWS = 3;
// The path's width at first, in digits.
constexpr int PATH_DIGITS = 28;

// The mark column's check, framed in a colour between the list's background and its text, so
// that an unchecked box shows whatever the palette (a dark one gives the style's own frame
// hardly any contrast).
class MarkDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        QStyleOptionViewItem item = option;
        // The option passed in does not yet carry the cell's own data; filling a copy tells
        // whether the cell has a check and where the style places it.
        initStyleOption(&item, index);
        if (!(item.features & QStyleOptionViewItem::HasCheckIndicator))
            return;
        const QWidget* widget = option.widget;
        const QStyle* style = widget ? widget->style() : nullptr;
        if (!style)
            return;
        const QRect box =
            style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &item, widget);
        const QColor base = item.palette.color(QPalette::Base);
        const QColor text = item.palette.color(QPalette::Text);
        // Halfway between the two colours, channel by channel: a base of 255 and a text of 0 give
        // 127.
        const QColor frame((base.red() + text.red()) / 2, (base.green() + text.green()) / 2,
                           (base.blue() + text.blue()) / 2);
        // The view goes on to paint other cells with the same painter, so the pen and brush are
        // put back.
        painter->save();
        painter->setPen(frame);
        painter->setBrush(Qt::NoBrush);
        // A one-pixel outline reaches one pixel past the rectangle's width and height, so both are
        // cut by one to stay inside the box.
        painter->drawRect(box.adjusted(0, 0, -1, -1));
        painter->restore();
    }
};

}  // namespace

CItemListPane::CItemListPane(CToneferryDoc& doc, QWidget* parent)
    : QWidget(parent),
      m_keys(doc.StepKeys()),
      m_model(new CItemListModel(doc, this)),
      m_sorted(new QSortFilterProxyModel(this)),
      m_filter(new QLineEdit(this)),
      m_table(new QTableView(this)) {
    setObjectName("itemList");
    m_filter->setObjectName("itemListFilter");
    m_filter->setPlaceholderText(tr("Filter by name or path"));
    m_filter->setClearButtonEnabled(true);
    m_filter->setAccessibleName(tr("Item filter"));

    m_sorted->setSourceModel(m_model);
    m_sorted->setSortRole(CItemListModel::SortRole);
    m_sorted->setSortCaseSensitivity(Qt::CaseInsensitive);
    m_sorted->setDynamicSortFilter(true);  // names coming in find their places

    m_table->setObjectName("itemListTable");
    m_table->setAccessibleName(tr("Items"));
    m_table->setModel(m_sorted);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setTabKeyNavigation(false);  // Tab goes on to the next control
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideMiddle);  // a path keeps its file name
    m_table->setItemDelegateForColumn(CItemListModel::Mark, new MarkDelegate(m_table));
    m_table->verticalHeader()->hide();
    // Every row has one height, so a long list lays out at once.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 4);
    QHeaderView* header = m_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    const int digit = m_table->fontMetrics().horizontalAdvance('0');
    header->resizeSection(CItemListModel::Position, digit * 7);
    header->resizeSection(CItemListModel::Mark, digit * 6);
    header->resizeSection(CItemListModel::Name, digit * 26);
    header->resizeSection(CItemListModel::Kind, digit * 20);
    // The path takes whatever width the window gives the list beyond the other columns.
    header->setSectionResizeMode(CItemListModel::Path, QHeaderView::Stretch);
    header->setMinimumSectionSize(digit * 4);
    header->resizeSection(CItemListModel::Size, digit * 10);
    // A click on a header sorts by it: up, down, then the collection's order again.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setSortIndicatorClearable(true);
    m_table->setSortingEnabled(true);
    // Connected after sorting is enabled, so the table has sorted its rows by the time this runs
    // and the current row is scrolled to in its new place. Column -1, no sorting, also ends the
    // reading of all names that sorting asked for.
    connect(header, &QHeaderView::sortIndicatorChanged, this, [this](int column) {
        m_model->SetReadAllNames(column == CItemListModel::Name || column == CItemListModel::Kind);
        SelectCurrentRow(m_model->CurrentRow());
    });
    m_table->setMinimumHeight(TableHeight(MIN_ROWS));
    // Keys arrive at the table itself but mouse events at its viewport, so both are watched.
    m_table->installEventFilter(this);
    m_table->viewport()->installEventFilter(this);
    m_filter->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 4);
    layout->addWidget(m_filter);
    layout->addWidget(m_table, 1);

    connect(m_filter, &QLineEdit::textChanged, m_model, &CItemListModel::SetFilter);
    // The model sends this after a filter change too, when its reset has emptied the table's
    // selection.
    connect(m_model, &CItemListModel::currentRowChanged, this, &CItemListPane::SelectCurrentRow);
}

// With a header of 24 pixels, rows of 20 and a frame of 1, twelve rows need 24 + 240 + 2 = 266.
int CItemListPane::TableHeight(int rows) const {
    return m_table->horizontalHeader()->sizeHint().height() +
           rows * m_table->verticalHeader()->defaultSectionSize() + 2 * m_table->frameWidth();
}

// Every column at its width (the path at its first), and a dozen rows.
QSize CItemListPane::sizeHint() const {
    const QHeaderView* header = m_table->horizontalHeader();
    int width = 2 * m_table->frameWidth() + m_table->verticalScrollBar()->sizeHint().width() +
                PATH_DIGITS * m_table->fontMetrics().horizontalAdvance('0');
    // The path column is left out because it stretches with the window, and its present width
    // would feed back into the hint. A hidden column counts as 0.
    for (int column = 0; column < CItemListModel::ColumnCount; ++column)
        if (column != CItemListModel::Path)
            width += header->sectionSize(column);
    const QMargins margins = layout()->contentsMargins();
    return {width + margins.left() + margins.right(),
            m_filter->sizeHint().height() + layout()->spacing() + TableHeight(FIRST_ROWS) +
                margins.top() + margins.bottom()};
}

// Gives -1 for a table row that does not exist, as the proxy then returns an invalid index.
int CItemListPane::ModelRow(int tableRow) const {
    const QModelIndex index = m_sorted->mapToSource(m_sorted->index(tableRow, 0));
    return index.isValid() ? index.row() : -1;
}

int CItemListPane::TableRow(int modelRow) const {
    if (modelRow < 0 || modelRow >= m_model->rowCount())
        return -1;
    return m_sorted->mapFromSource(m_model->index(modelRow, 0)).row();
}

// Unlike a moved selection, Enter sends the selected row even when it is the current item already.
void CItemListPane::OnEnter(const QKeyEvent& key, bool firstWhenNone) {
    StepByKey(m_keys, key, [&] {
        const QModelIndex current = m_table->currentIndex();
        if (current.isValid())
            emit rowActivated(ModelRow(current.row()));
        else if (firstWhenNone && m_sorted->rowCount() > 0)
            emit rowActivated(ModelRow(0));
    });
    SelectCurrentRow(m_model->CurrentRow());
}

void CItemListPane::Refresh() {
    m_model->Refresh();
    // The model signals only when the current row has moved, so this also brings back a selection
    // that had strayed while the current item stayed the same.
    SelectCurrentRow(m_model->CurrentRow());
}

// Nothing here listens for selection changes, so selecting a row from code does not send its item.
void CItemListPane::SelectCurrentRow(int row) {
    const int tableRow = TableRow(row);
    if (tableRow < 0) {
        // Clears the current index as well as the selection; OnEnter relies on that to see that no
        // row is chosen.
        m_table->selectionModel()->clear();
        return;
    }
    // The position column serves as the anchor, being one that SetHideNames leaves visible.
    const QModelIndex index = m_sorted->index(tableRow, CItemListModel::Position);
    m_table->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_table->scrollTo(index);
}

void CItemListPane::SendMovedSelection() {
    const QModelIndex selected = m_table->currentIndex();
    // The current index can remain on a row that has been deselected, by a click with Ctrl for
    // example, so both are checked.
    if (selected.isValid() && m_table->selectionModel()->isRowSelected(selected.row())) {
        const int row = ModelRow(selected.row());
        // A click on the current item's row does not send it a second time.
        if (row >= 0 && row != m_model->CurrentRow())
            emit rowActivated(row);
    }
    // Whatever became of it (refused while another operation ran, say), the selection shows the
    // current item again.
    SelectCurrentRow(m_model->CurrentRow());
}

void CItemListPane::SetHideNames(bool hide) {
    m_model->SetHideNames(hide);
    for (int column : {CItemListModel::Name, CItemListModel::Path}) {
        // The width is taken before hiding, as a hidden section reports 0. The check on the column
        // keeps a second call to hide from replacing the saved width with that 0.
        if (hide && !m_table->isColumnHidden(column))
            m_hiddenWidths[column] = m_table->horizontalHeader()->sectionSize(column);
        m_table->setColumnHidden(column, hide);
    }
}

bool CItemListPane::ClearFilter() {
    if (m_filter->text().isEmpty())
        return false;
    // Clearing the field emits textChanged, which takes the filter off the model. The result tells
    // the caller whether there was any text to clear.
    m_filter->clear();
    return true;
}

// Lists the widths in the order of the Column enum, with the saved width for a hidden column. At 7
// pixels a digit, the first widths with a path of 196 read "49,42,182,140,196,70".
QString CItemListPane::ColumnWidths() const {
    QStringList widths;
    for (int column = 0; column < CItemListModel::ColumnCount; ++column) {
        const bool hidden = m_table->isColumnHidden(column);
        widths.append(QString::number(hidden && m_hiddenWidths.contains(column)
                                          ? m_hiddenWidths.value(column)
                                          : m_table->horizontalHeader()->sectionSize(column)));
    }
    return widths.join(',');
}

// Takes all the widths or none: the text is checked to the end before a column is touched. A wrong
// number of parts, a part that is no number, or one outside 1 to 10000 leaves the table as it is.
void CItemListPane::SetColumnWidths(const QString& text) {
    const QStringList widths = text.split(',');
    if (widths.size() != CItemListModel::ColumnCount)
        return;
    std::vector<int> sizes;
    for (const QString& width : widths) {
        bool ok = false;
        const int size = width.toInt(&ok);
        if (!ok || size <= 0 || size > 10000)
            return;
        sizes.push_back(size);
    }
    for (int column = 0; column < CItemListModel::ColumnCount; ++column) {
        // A hidden column's width goes to the saved ones, where ColumnWidths reads it back.
        if (m_table->isColumnHidden(column))
            m_hiddenWidths[column] = sizes[static_cast<size_t>(column)];
        else
            m_table->horizontalHeader()->resizeSection(column, sizes[static_cast<size_t>(column)]);
    }
}

bool CItemListPane::OnMoveKey(QKeyEvent& key) {
    if (!MovesListSelection(key) || !Unmodified(key))
        return false;
    // Each of these keys moves the selection, which sends the item it lands on.
    StepByKey(m_keys, key, [&] {
        // Calling event directly bypasses the event filters; sending the key the usual way would
        // lead back here without end. The cast is needed because event is public in QObject but
        // protected in the table, and the virtual call still reaches the table.
        static_cast<QObject*>(m_table)->event(&key);
        SendMovedSelection();
    });
    // The key counts as handled whether or not StepByKey ran the action, so the table does not get
    // to move the selection by itself.
    return true;
}

bool CItemListPane::OnMouse(QMouseEvent& event) {
    const QModelIndex index = m_table->indexAt(event.position().toPoint());
    const bool onCheck = index.isValid() && index.column() == CItemListModel::Mark;
    switch (event.type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (event.button() != Qt::LeftButton || !onCheck)
                return false;
            // Keeping the press from the table stops it from selecting the row, so marking an item
            // does not send it. A double click counts as a press, so its two releases toggle the
            // mark twice and leave it as it was.
            m_pressedOnCheck = true;
            return true;
        case QEvent::MouseButtonRelease:
            if (event.button() != Qt::LeftButton)
                return false;
            // The flag is cleared wherever the button comes up. A press on a check that is dragged
            // off the mark column changes no mark, and its release is still kept from the table.
            if (std::exchange(m_pressedOnCheck, false)) {
                if (onCheck) {
                    const bool marked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
                    // The index belongs to the proxy, so the change goes through it to the model's
                    // setData, which marks the item in the document.
                    m_sorted->setData(index, marked ? Qt::Unchecked : Qt::Checked,
                                      Qt::CheckStateRole);
                }
                return true;
            }
            // Once the table has taken the release: the row the click (or drag) selected.
            QMetaObject::invokeMethod(
                this, [this] { SendMovedSelection(); }, Qt::QueuedConnection);
            // The table must handle the release itself; the queued call runs after that.
            return false;
        default:
            return false;
    }
}

bool CItemListPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_table->viewport()) {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseButtonRelease:
                return OnMouse(*static_cast<QMouseEvent*>(event));
            default:
                return QWidget::eventFilter(watched, event);
        }
    }
    // From here on only key presses in the table or the filter field are looked at.
    if ((watched != m_table && watched != m_filter) || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        OnEnter(*key, watched == m_filter);
        return true;
    }
    // The filter field keeps its other keys, arrows included, for editing the text.
    if (watched == m_filter)
        return QWidget::eventFilter(watched, event);
    // Comes before the typing check, so a key that moves the selection is not taken for filter
    // text.
    if (OnMoveKey(*key))
        return true;
    // Typing in the table goes on in the filter field.
    const QString text = key->text();
    // Shift and the keypad may be held, so capitals and keypad digits count as typing, while a
    // combination with Ctrl or Alt goes on to the table, as does a space.
    if (!text.isEmpty() && text.at(0).isPrint() && !text.at(0).isSpace() &&
        (key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == Qt::NoModifier) {
        m_filter->setFocus();
        // The character that started the typing is inserted here, since its key press went to the
        // table; the change of text sets the filter at once.
        m_filter->insert(text);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
