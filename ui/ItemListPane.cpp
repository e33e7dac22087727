#include "ItemListPane.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>

#include "WindowInput.h"

namespace {

// Rows shown at once; the pane keeps this height whatever the collection's size.
constexpr int VISIBLE_ROWS = 12;

}  // namespace

CItemListPane::CItemListPane(CToneferryDoc& doc, QWidget* parent)
    : QWidget(parent),
      m_keys(doc.StepKeys()),
      m_model(new CItemListModel(doc, this)),
      m_filter(new QLineEdit(this)),
      m_table(new QTableView(this)) {
    setObjectName("itemList");
    m_filter->setObjectName("itemListFilter");
    m_filter->setPlaceholderText(tr("Filter by name or path"));
    m_filter->setClearButtonEnabled(true);
    m_filter->setAccessibleName(tr("Item filter"));

    m_table->setObjectName("itemListTable");
    m_table->setAccessibleName(tr("Items"));
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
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
    header->resizeSection(CItemListModel::Kind, digit * 16);
    header->resizeSection(CItemListModel::Path, digit * 28);
    header->resizeSection(CItemListModel::Size, digit * 9);
    m_table->setFixedHeight(header->sizeHint().height() +
                            VISIBLE_ROWS * m_table->verticalHeader()->defaultSectionSize() + 4);
    m_table->installEventFilter(this);
    m_filter->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 4);
    layout->addWidget(m_filter);
    layout->addWidget(m_table);

    connect(m_filter, &QLineEdit::textChanged, m_model, &CItemListModel::SetFilter);
    connect(m_model, &CItemListModel::currentRowChanged, this, &CItemListPane::SelectCurrentRow);
    connect(m_table, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // A double click on the check only toggles it.
        if (index.column() != CItemListModel::Mark)
            emit rowActivated(index.row());
    });
}

void CItemListPane::OnEnter(const QKeyEvent& key, bool firstWhenNone) {
    StepByKey(m_keys, key, [&] {
        const QModelIndex current = m_table->currentIndex();
        if (current.isValid())
            emit rowActivated(current.row());
        else if (firstWhenNone && m_model->rowCount() > 0)
            emit rowActivated(0);
    });
}

void CItemListPane::Refresh() {
    m_model->Refresh();
    SelectCurrentRow(m_model->CurrentRow());
}

void CItemListPane::SelectCurrentRow(int row) {
    if (row < 0) {
        m_table->clearSelection();
        return;
    }
    const QModelIndex index = m_model->index(row, CItemListModel::Name);
    m_table->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_table->scrollTo(index);
}

void CItemListPane::SetHideNames(bool hide) {
    m_model->SetHideNames(hide);
    m_table->setColumnHidden(CItemListModel::Name, hide);
    m_table->setColumnHidden(CItemListModel::Path, hide);
}

bool CItemListPane::ClearFilter() {
    if (m_filter->text().isEmpty())
        return false;
    m_filter->clear();
    return true;
}

bool CItemListPane::eventFilter(QObject* watched, QEvent* event) {
    if ((watched != m_table && watched != m_filter) || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        OnEnter(*key, watched == m_filter);
        return true;
    }
    if (watched == m_filter)
        return QWidget::eventFilter(watched, event);
    // Typing in the table goes on in the filter field.
    const QString text = key->text();
    if (!text.isEmpty() && text.at(0).isPrint() && !text.at(0).isSpace() &&
        (key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == Qt::NoModifier) {
        m_filter->setFocus();
        m_filter->insert(text);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
