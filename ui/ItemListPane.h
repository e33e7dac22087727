#pragma once

#include <QWidget>

#include "ItemListModel.h"

class QKeyEvent;
class QLineEdit;
class QTableView;

// The item list shown below the form: a filter field over a table of the collection's items.
// Enter or a double click on a row asks for its item to be sent (rowActivated); Enter held down
// asks only as fast as items are sent (the document's rule for held keys). Typing in the table
// goes to the filter. The current item's row is selected and kept in view.
class CItemListPane : public QWidget {
    Q_OBJECT

  public:
    CItemListPane(CToneferryDoc& doc, QWidget* parent = nullptr);

    CItemListModel& Model() { return *m_model; }
    QTableView* Table() const { return m_table; }
    QLineEdit* FilterField() const { return m_filter; }

    // Reads the document again (see CItemListModel::Refresh) and selects the current row.
    void Refresh();
    // Hides the name and path columns, and their texts, while names are hidden.
    void SetHideNames(bool hide);
    // Empties the filter; false when it was empty already.
    bool ClearFilter();

  signals:
    // The user asked for the item of `row` (a row of Model()) to be sent.
    void rowActivated(int row);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void SelectCurrentRow(int row);
    // Enter in the table or the filter: the current row, or the first one.
    void OnEnter(const QKeyEvent& key, bool firstWhenNone);

    CKeyRepeatRule& m_keys;
    CItemListModel* m_model;
    QLineEdit* m_filter;
    QTableView* m_table;
};
