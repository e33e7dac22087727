#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ItemNameFetcher.h"
#include "document/ToneferryDoc.h"

// The rows of the item list: the document's items in its order, one row each, read through the
// document's public operations. Names are read on demand, off the window's thread: a row's name
// or kind asked for (by the rows in view, and the current row) is read by a name fetcher's
// thread, and shows once it has come back (empty until then); names are kept until the items or
// their order change. While a filter is set, every other name is read as well, and the rows
// whose names match join as their names come in. The model follows the document when told to
// (Refresh); the document knows nothing of it.
class CItemListModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column { Position, Mark, Name, Kind, Path, Size, ColumnCount };
    // What a column is sorted by: the position, the mark (0 or 1), the texts shown, the size in
    // bytes.
    static constexpr int SortRole = Qt::UserRole;

    // A size as the list shows it, in kilobytes of 1000 bytes with one decimal ("6.5 kB"),
    // rounded up so that no file reads as empty.
    static QString SizeText(uint64_t bytes);

    explicit CItemListModel(CToneferryDoc& doc, QObject* parent = nullptr);
    // Stops the name fetcher's thread: no name comes in after this.
    ~CItemListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The mark column's check marks or unmarks the row's item.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // Reads the document again: every row when its items or their order changed, else the marks
    // and the current row. Call after anything that may have changed them.
    void Refresh();
    // The row of the document's current item; -1 when there is none or it is filtered out.
    int CurrentRow() const;
    // Makes the row's item current and sends it, as Next sends the item it moves to.
    void ActivateRow(int row);
    // The position in the document's order of the item of a row.
    size_t PositionOfRow(int row) const { return m_rows.at(static_cast<size_t>(row)); }

    // Whether the name and kind of a row's item have come in.
    bool IsNameRead(int row) const;
    // Whether every item's name has come in.
    bool AllNamesRead() const { return m_namesRead == m_names.size(); }

    // Shows only the rows whose name or path holds `text` (any letter case); empty shows all.
    // Names not read yet are read in the background, and their rows join as they match.
    void SetFilter(const QString& text);
    QString Filter() const { return m_filter; }
    // While names are hidden, the name and path columns show nothing.
    void SetHideNames(bool hide);
    bool NamesHidden() const { return m_hideNames; }
    // While the rows are sorted by name or kind, every name is read, so that each row finds its
    // place.
    void SetReadAllNames(bool all);

  signals:
    // The current row changed (-1: none shown).
    void currentRowChanged(int row);

  private:
    // The name read for the item at `position`; an empty one, and the item asked for, until it
    // has come in.
    const t_itemname& NameAt(size_t position) const;
    void RequestName(size_t position) const;
    // Names come in from the fetcher (on the window's thread), for the generation of items
    // they were read for.
    void TakeNames(uint64_t generation, CItemNameFetcher::Batch batch);
    bool Passes(size_t position) const;
    // The item's path as the list shows it (and the filter reads it).
    QString ShownPath(size_t position) const;
    // Whether the document's items or their order have changed since they were last read.
    bool ItemsChanged() const;
    // The row of the item at `position`; -1 when it has none (filtered out).
    int RowOfPosition(size_t position) const;
    // Reads the document's items as they are now and forgets every name: the fetcher reads
    // those of these items from now on.
    void ReadItems();
    void RebuildRows();
    // Adds the rows of `positions` (none of them shown yet) where they belong.
    void InsertRows(std::vector<size_t> positions);
    // Asks for the current item's name, and tells when the current row has moved.
    void FollowCurrentRow(bool always);

    CToneferryDoc& m_doc;
    std::vector<size_t> m_rows;  // positions of the order, those that pass the filter
    std::vector<std::optional<t_itemname>> m_names;  // by position, as they came in
    size_t m_namesRead = 0;                          // how many of m_names have come in
    mutable std::vector<bool> m_asked;               // by position: asked of the fetcher
    uint64_t m_generation = 0;                       // of the items the fetcher reads
    uint64_t m_revision = 0;
    size_t m_itemCount = 0;
    bool m_navigating = false;
    int m_currentRow = -1;
    QString m_filter;
    bool m_hideNames = false;
    bool m_readAll = false;                       // asked for by the sorting
    std::unique_ptr<CItemNameFetcher> m_fetcher;  // last: its thread delivers to the above
};
