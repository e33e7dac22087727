/*
 * Turns the document's items into table rows. ReadItems copies the order's revision, the
 * navigating state and the item count, and RebuildRows lists the positions that pass the filter,
 * in ascending order, which lookups and insertions rely on for binary search. Asking for a name
 * sends a request to the fetcher; its answer returns through a queued call to TakeNames, which
 * fills in the name and either repaints the row or inserts it. Once the document no longer matches
 * the copied state, data, setData, TakeNames and ActivateRow do nothing until Refresh has read the
 * items again.
 */
#include "ItemListModel.h"

#include <algorithm>
#include <limits>

#include "common/Text.h"

CItemListModel::CItemListModel(CToneferryDoc& doc, QObject* parent)
    : QAbstractTableModel(parent), m_doc(doc) {
    // The fetcher has to exist before ReadItems, which resets it with a reader and a generation.
    m_fetcher = std::make_unique<CItemNameFetcher>(
        [this](uint64_t generation, CItemNameFetcher::Batch batch) {
            // Back to the window's thread; dropped if the model has gone meanwhile.
            QMetaObject::invokeMethod(
                this,
                [this, generation, batch = std::move(batch)]() mutable {
                    TakeNames(generation, std::move(batch));
                },
                Qt::QueuedConnection);
        });
    ReadItems();
    RebuildRows();
    m_currentRow = CurrentRow();
    // m_currentRow has just been set, so this emits nothing; it only asks for the current item's
    // name.
    FollowCurrentRow(false);
}

CItemListModel::~CItemListModel() {
    m_fetcher.reset();  // joins its thread while the rest of the model is still whole
}

int CItemListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CItemListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

// The reference returned points into m_names, so it holds only until ReadItems assigns that vector
// anew.
const t_itemname& CItemListModel::NameAt(size_t position) const {
    static const t_itemname none;
    const std::optional<t_itemname>& name = m_names.at(position);
    if (name)
        return *name;
    RequestName(position);
    return none;
}

// Asks at most once for each position in a generation, so repainting a row whose name is still on
// its way adds no request.
void CItemListModel::RequestName(size_t position) const {
    if (m_asked.at(position) || m_names.at(position))
        return;
    m_asked[position] = true;
    m_fetcher->Request(position);
}

bool CItemListModel::IsNameRead(int row) const {
    return row >= 0 && row < rowCount() && m_names[PositionOfRow(row)].has_value();
}

void CItemListModel::TakeNames(uint64_t generation, CItemNameFetcher::Batch batch) {
    // Names read for items since replaced are dropped; so are those that come in after the
    // document has changed its items but before the list has been told (Refresh reads them all
    // again): the rows still show the old items, which the document no longer knows.
    if (generation != m_generation || ItemsChanged())
        return;
    // These start values mean that no shown row has been touched. Names for rows 7, 3 and 9 leave
    // first at 3 and last at 9, and one signal then covers the whole span.
    int first = std::numeric_limits<int>::max();
    int last = -1;
    std::vector<size_t> joining;
    for (CItemNameFetcher::t_readname& read : batch) {
        const size_t position = read.position;
        if (position >= m_names.size() || m_names[position])
            continue;
        // Tested before the name is stored. Afterwards, an item that passes by its name alone
        // would seem to have a row already, and RowOfPosition would give -1 for it.
        const bool shown = Passes(position);
        m_names[position] = std::move(read.name);
        ++m_namesRead;
        if (!shown) {
            if (Passes(position))
                joining.push_back(position);
            continue;
        }
        const int row = RowOfPosition(position);
        first = std::min(first, row);
        last = std::max(last, row);
    }
    // Sent before any rows are inserted, since first and last are row numbers from before the
    // insertion.
    if (last >= 0)
        emit dataChanged(index(first, Name), index(last, Kind));
    if (!joining.empty()) {
        InsertRows(std::move(joining));
        // The insertion may have pushed the current row down, or given the current item a row it
        // lacked.
        FollowCurrentRow(false);
    }
}

// Inserts each run of neighbouring rows with one begin/end pair. With m_rows {0, 4, 9} and
// positions {2, 3, 6}, position 6 goes in at row 2 first, then 2 and 3 together at row 1, which
// gives {0, 2, 3, 4, 6, 9}.
void CItemListModel::InsertRows(std::vector<size_t> positions) {
    std::sort(positions.begin(), positions.end());
    const auto at = [this](size_t position) {
        return static_cast<size_t>(std::lower_bound(m_rows.begin(), m_rows.end(), position) -
                                   m_rows.begin());
    };
    // From the last run to the first, so the rows of those still to come do not move.
    size_t end = positions.size();
    while (end > 0) {
        const size_t row = at(positions[end - 1]);
        size_t begin = end - 1;
        // Positions that share an insertion point form one run, since no shown row lies between
        // them.
        while (begin > 0 && at(positions[begin - 1]) == row)
            --begin;
        // The last row is inclusive: a run of two at row 1 is announced as rows 1 to 2.
        beginInsertRows(QModelIndex(), static_cast<int>(row),
                        static_cast<int>(row + end - begin - 1));
        m_rows.insert(m_rows.begin() + static_cast<ptrdiff_t>(row),
                      positions.begin() + static_cast<ptrdiff_t>(begin),
                      positions.begin() + static_cast<ptrdiff_t>(end));
        endInsertRows();
        end = begin;
    }
}

QString CItemListModel::SizeText(uint64_t bytes) {
    // Adding 99 rounds up to the next hundred bytes: 6450 gives 65, shown as "6.5 kB", and 1 byte
    // gives 1, shown as "0.1 kB". Only 0 bytes gives "0.0 kB".
    const uint64_t tenths = (bytes + 99) / 100;
    return QString("%1.%2 kB").arg(tenths / 10).arg(tenths % 10);
}

QVariant CItemListModel::data(const QModelIndex& index, int role) const {
    // Rows read before the document changed its items (the view may repaint before the list has
    // been told) show nothing rather than another collection's items.
    if (!index.isValid() || index.row() >= rowCount() || ItemsChanged())
        return {};
    const size_t position = PositionOfRow(index.row());
    if (role == Qt::CheckStateRole && index.column() == Mark)
        return m_doc.IsItemMarked(position) ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::TextAlignmentRole && (index.column() == Position || index.column() == Size))
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    // Position, mark and size are handed over as numbers, so that 10 sorts after 9 and not after
    // 1. An item without a known size sorts as 0.
    if (role == SortRole) {
        switch (index.column()) {
            case Position:
                return qulonglong(position);
            case Mark:
                return m_doc.IsItemMarked(position) ? 1 : 0;
            case Size:
                return qulonglong(m_doc.ItemSize(position).value_or(0));
            default:
                return data(index, Qt::DisplayRole);
        }
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
        case Position:
            return QString::number(position + 1);
        case Name:
            // Hidden names are checked for first, so painting this column then asks the fetcher
            // for nothing.
            return m_hideNames ? QVariant()
                               : QString::fromStdString(VisibleText(NameAt(position).name));
        case Kind:
            return QString::fromStdString(NameAt(position).kind);
        case Path:
            return m_hideNames ? QVariant() : ShownPath(position);
        case Size: {
            const std::optional<uint64_t> size = m_doc.ItemSize(position);
            if (!size)
                return {};
            return role == Qt::ToolTipRole ? QString("%1 bytes").arg(*size) : SizeText(*size);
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
        index.row() >= rowCount() || ItemsChanged())
        return false;
    const bool marked = value.toInt() == Qt::Checked;
    m_doc.SetItemMarked(PositionOfRow(index.row()), marked);
    // Sent even when the document kept its old mark, so that the view draws the state that really
    // holds; the return value tells whether the mark was taken.
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return m_doc.IsItemMarked(PositionOfRow(index.row())) == marked;
}

QString CItemListModel::ShownPath(size_t position) const {
    return QString::fromStdString(VisibleText(m_doc.ItemPath(position)));
}

// The path can match at once, but the name only after it has been read. An item may therefore fail
// here now and pass later, which is why TakeNames tests it twice.
bool CItemListModel::Passes(size_t position) const {
    if (m_filter.isEmpty())
        return true;
    const std::optional<t_itemname>& name = m_names[position];
    return ShownPath(position).contains(m_filter, Qt::CaseInsensitive) ||
           (name && QString::fromStdString(VisibleText(name->name))
                        .contains(m_filter, Qt::CaseInsensitive));
}

int CItemListModel::RowOfPosition(size_t position) const {
    // With m_rows {2, 5, 9}, position 5 is found at row 1, while 6 lands on the 9 and so has no
    // row.
    const auto found = std::lower_bound(m_rows.begin(), m_rows.end(), position);
    if (found == m_rows.end() || *found != position)
        return -1;
    return static_cast<int>(found - m_rows.begin());
}

// Leaves m_rows stale, so RebuildRows must follow before a row is used.
void CItemListModel::ReadItems() {
    m_revision = m_doc.OrderRevision();
    m_navigating = m_doc.Navigating();
    // A single file sent, a listing left: nothing is stepped through.
    m_itemCount = m_navigating ? m_doc.ItemCount() : 0;
    // Raised before the fetcher is reset, so that batches already queued for the old items fail
    // the check in TakeNames.
    ++m_generation;
    m_names.assign(m_itemCount, std::nullopt);
    m_asked.assign(m_itemCount, false);
    m_namesRead = 0;
    m_fetcher->Reset(m_doc.MakeItemNameReader(), m_generation);
}

void CItemListModel::RebuildRows() {
    m_rows.clear();
    m_rows.reserve(m_itemCount);
    for (size_t position = 0; position < m_itemCount; ++position)
        if (Passes(position))
            m_rows.push_back(position);
}

// The count is worked out just as in ReadItems, with 0 when not navigating. If the two differed,
// the list would count as changed for good and show nothing.
bool CItemListModel::ItemsChanged() const {
    return m_revision != m_doc.OrderRevision() || m_navigating != m_doc.Navigating() ||
           m_itemCount != (m_doc.Navigating() ? m_doc.ItemCount() : 0);
}

void CItemListModel::Refresh() {
    // Kept in a variable because ReadItems brings the copied state up to date, after which
    // ItemsChanged would answer false.
    const bool itemsChanged = ItemsChanged();
    if (itemsChanged) {
        beginResetModel();
        ReadItems();
        RebuildRows();
        endResetModel();
    } else if (!m_rows.empty()) {
        emit dataChanged(index(0, Mark), index(rowCount() - 1, Mark), {Qt::CheckStateRole});
    }
    // After a reset the signal is forced: views have lost their selection, and the same row number
    // may now stand for another item.
    FollowCurrentRow(itemsChanged);
}

void CItemListModel::FollowCurrentRow(bool always) {
    const std::optional<size_t> position = m_doc.CurrentPosition();
    // Asked for even when the current item is filtered out. The bound matters because the document
    // may already hold more items than m_names has room for.
    if (position && *position < m_itemCount)
        RequestName(*position);
    const int current = CurrentRow();
    if (always || current != m_currentRow) {
        m_currentRow = current;
        emit currentRowChanged(current);
    }
}

int CItemListModel::CurrentRow() const {
    const std::optional<size_t> current = m_doc.CurrentPosition();
    if (!current || !m_doc.Navigating())
        return -1;
    return RowOfPosition(*current);
}

void CItemListModel::ActivateRow(int row) {
    // A stale row is refused because its position could now belong to a different item.
    if (row < 0 || row >= rowCount() || ItemsChanged())
        return;
    m_doc.ActivateItem(PositionOfRow(row));
    Refresh();
}

void CItemListModel::SetFilter(const QString& text) {
    if (text == m_filter)
        return;
    // A new filter can add and remove rows anywhere, so the model is reset. The names already read
    // are kept and match at once.
    beginResetModel();
    m_filter = text;
    RebuildRows();
    endResetModel();
    m_fetcher->SetReadAll(m_readAll || !m_filter.isEmpty());
    m_currentRow = CurrentRow();
    // Sent even if the number is unchanged, because the reset cleared the selection in the views.
    emit currentRowChanged(m_currentRow);
}

void CItemListModel::SetReadAllNames(bool all) {
    m_readAll = all;
    // Either reason is enough: with a filter set, reading goes on after the sorting has moved to
    // another column.
    m_fetcher->SetReadAll(m_readAll || !m_filter.isEmpty());
}

void CItemListModel::SetHideNames(bool hide) {
    if (hide == m_hideNames)
        return;
    m_hideNames = hide;
    // Only the display changes. The names stay in m_names, so showing them again needs no new
    // reading.
    if (!m_rows.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}
