#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "document/ToneferryDoc.h"

// The rows of the item list: the document's items in its order, one row each, read through the
// document's public operations. Names are read on demand, when a row's name or kind is asked
// for (by the rows in view), and kept until the items or their order change. The model follows
// the document when told to (Refresh); the document knows nothing of it.
class CItemListModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column { Position, Mark, Name, Kind, Path, Size, ColumnCount };

    explicit CItemListModel(CToneferryDoc& doc, QObject* parent = nullptr);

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

    // Shows only the rows whose name or path holds `text` (any letter case); empty shows all.
    void SetFilter(const QString& text);
    QString Filter() const { return m_filter; }
    // While names are hidden, the name and path columns show nothing.
    void SetHideNames(bool hide);
    bool NamesHidden() const { return m_hideNames; }

  signals:
    // The current row changed (-1: none shown).
    void currentRowChanged(int row);

  private:
    const t_itemname& NameAt(size_t position) const;
    bool Passes(size_t position) const;
    void RebuildRows();

    CToneferryDoc& m_doc;
    std::vector<size_t> m_rows;  // positions of the order, those that pass the filter
    mutable std::vector<std::optional<t_itemname>> m_names;  // by position, read on demand
    uint64_t m_revision = 0;
    size_t m_itemCount = 0;
    int m_mode = MODE_NONE;
    int m_currentRow = -1;
    QString m_filter;
    bool m_hideNames = false;
};
