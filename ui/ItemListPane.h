#pragma once

#include <QHash>
#include <QString>
#include <QWidget>

#include "ItemListModel.h"

class QKeyEvent;
class QLineEdit;
class QMouseEvent;
class QSortFilterProxyModel;
class QTableView;

// The item list shown below the form: a filter field over a table of the collection's items.
//
// The selection always shows the current item, and moving it sends: a click on another row, or
// Up, Down, Page Up, Page Down, Home and End in the table, ask for the row it lands on to be sent
// (rowActivated), as in a bank's audition; a key held down asks only as fast as items are sent
// (the document's rule for held keys). Enter sends the selected row again (in the filter field,
// the first row when none is selected). A click on a row's check marks or unmarks its item and
// moves nothing. Typing in the table goes to the filter; Tab leaves the table.
//
// A click on a column's header sorts the rows by it (by "#" again: the collection's order); the
// collection is still stepped through in its own order.
class CItemListPane : public QWidget {
    Q_OBJECT

  public:
    CItemListPane(CToneferryDoc& doc, QWidget* parent = nullptr);

    CItemListModel& Model() { return *m_model; }
    QTableView* Table() const { return m_table; }
    QLineEdit* FilterField() const { return m_filter; }
    // The row of Model() that a row of the table shows, and back; -1 for none.
    int ModelRow(int tableRow) const;
    int TableRow(int modelRow) const;

    // Reads the document again (see CItemListModel::Refresh) and selects the current row.
    void Refresh();
    // Hides the name and path columns, and their texts, while names are hidden.
    void SetHideNames(bool hide);
    // Empties the filter; false when it was empty already.
    bool ClearFilter();
    // The column widths as kept in the settings ("48,40,180,..."), and back; a text that does not
    // give every column a width changes nothing.
    QString ColumnWidths() const;
    void SetColumnWidths(const QString& widths);

    // Wide enough for every column, high enough for a dozen rows.
    QSize sizeHint() const override;

  signals:
    // The user asked for the item of `row` (a row of Model()) to be sent.
    void rowActivated(int row);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The table's height for `rows` rows under its header.
    int TableHeight(int rows) const;
    void SelectCurrentRow(int row);
    // Sends the selected row when it is not the current item's (the selection was moved).
    void SendMovedSelection();
    // Enter in the table or the filter: the selected row, or the first one.
    void OnEnter(const QKeyEvent& key, bool firstWhenNone);
    // A key that moves the selection, in the table.
    bool OnMoveKey(QKeyEvent& key);
    // Mouse buttons on the table's cells: a click on a check marks, any other ends by sending
    // the row it selected.
    bool OnMouse(QMouseEvent& event);

    CKeyRepeatRule& m_keys;
    CItemListModel* m_model;
    QSortFilterProxyModel* m_sorted;
    QLineEdit* m_filter;
    QTableView* m_table;
    bool m_pressedOnCheck = false;
    QHash<int, int> m_hiddenWidths;  // by column: its width before names were hidden
};
