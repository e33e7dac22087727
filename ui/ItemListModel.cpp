#include "ItemListModel.h"

#include <algorithm>

CItemListModel::CItemListModel(CToneferryDoc& doc, QObject* parent)
    : QAbstractTableModel(parent), m_doc(doc) {
    RebuildRows();
}

int CItemListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CItemListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

const t_itemname& CItemListModel::NameAt(size_t position) const {
    std::optional<t_itemname>& name = m_names.at(position);
    if (!name)
        name = m_doc.ReadItemName(position);
    return *name;
}

QVariant CItemListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const size_t position = PositionOfRow(index.row());
    if (role == Qt::CheckStateRole && index.column() == Mark)
        return m_doc.IsItemMarked(position) ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::TextAlignmentRole && (index.column() == Position || index.column() == Size))
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
        case Position:
            return QString::number(position + 1);
        case Name:
            return m_hideNames ? QVariant() : QString::fromStdString(NameAt(position).name);
        case Kind:
            return QString::fromStdString(NameAt(position).kind);
        case Path:
            return m_hideNames ? QVariant() : QString::fromStdString(m_doc.ItemPath(position));
        case Size: {
            const std::optional<uint64_t> size = m_doc.ItemSize(position);
            return size ? QVariant(QString::number(*size)) : QVariant();
        }
        default:
            return {};
    }
}

QVariant CItemListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
        case Position:
            return tr("#");
        case Mark:
            return tr("Mark");
        case Name:
            return tr("Name");
        case Kind:
            return tr("Kind");
        case Path:
            return tr("Path");
        case Size:
            return tr("Size");
        default:
            return {};
    }
}

Qt::ItemFlags CItemListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == Mark)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

bool CItemListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != Mark || role != Qt::CheckStateRole ||
        index.row() >= rowCount())
        return false;
    const bool marked = value.toInt() == Qt::Checked;
    m_doc.SetItemMarked(PositionOfRow(index.row()), marked);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return m_doc.IsItemMarked(PositionOfRow(index.row())) == marked;
}

bool CItemListModel::Passes(size_t position) const {
    if (m_filter.isEmpty())
        return true;
    return QString::fromStdString(m_doc.ItemPath(position))
               .contains(m_filter, Qt::CaseInsensitive) ||
           QString::fromStdString(NameAt(position).name).contains(m_filter, Qt::CaseInsensitive);
}

void CItemListModel::RebuildRows() {
    m_revision = m_doc.OrderRevision();
    m_mode = m_doc.Mode();
    m_itemCount = m_doc.ItemCount();
    m_rows.clear();
    // Without a mode (a single file sent, a listing left) nothing is stepped through.
    if (m_mode == MODE_NONE)
        m_itemCount = 0;
    m_names.resize(m_itemCount);
    m_rows.reserve(m_itemCount);
    for (size_t position = 0; position < m_itemCount; ++position)
        if (Passes(position))
            m_rows.push_back(position);
}

void CItemListModel::Refresh() {
    const bool itemsChanged = m_revision != m_doc.OrderRevision() || m_mode != m_doc.Mode() ||
                              m_itemCount != (m_doc.Mode() == MODE_NONE ? 0 : m_doc.ItemCount());
    if (itemsChanged) {
        beginResetModel();
        m_names.clear();
        RebuildRows();
        endResetModel();
    } else if (!m_rows.empty()) {
        emit dataChanged(index(0, Mark), index(rowCount() - 1, Mark), {Qt::CheckStateRole});
    }
    const int current = CurrentRow();
    if (itemsChanged || current != m_currentRow) {
        m_currentRow = current;
        emit currentRowChanged(current);
    }
}

int CItemListModel::CurrentRow() const {
    const std::optional<size_t> current = m_doc.CurrentPosition();
    if (!current || m_doc.Mode() == MODE_NONE)
        return -1;
    const auto found = std::lower_bound(m_rows.begin(), m_rows.end(), *current);
    if (found == m_rows.end() || *found != *current)
        return -1;
    return static_cast<int>(found - m_rows.begin());
}

void CItemListModel::ActivateRow(int row) {
    if (row < 0 || row >= rowCount())
        return;
    m_doc.SendItemAt(PositionOfRow(row));
    Refresh();
}

void CItemListModel::SetFilter(const QString& text) {
    if (text == m_filter)
        return;
    beginResetModel();
    m_filter = text;
    RebuildRows();
    endResetModel();
    m_currentRow = CurrentRow();
    emit currentRowChanged(m_currentRow);
}

void CItemListModel::SetHideNames(bool hide) {
    if (hide == m_hideNames)
        return;
    m_hideNames = hide;
    if (!m_rows.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}
