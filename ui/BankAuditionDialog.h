#pragma once

#include <QDialog>

#include "bank/BankAudition.h"
#include "document/DocumentView.h"
#include "document/KeyRepeatRule.h"

class QItemSelection;
class QListWidget;

// The bank audition window (dialog 310): a list of the presets of one bank, by the names stored
// in them (by their rows only while names are hidden). Selecting a row, by click or arrow key,
// sends that preset to the edit buffer at once; the main view's status line says how it went. A
// key held down steps only as fast as presets are sent (`keys`). Esc, Enter and the close box
// close it.
class CBankAuditionDlg : public QDialog {
    Q_OBJECT
  public:
    // The bank image must outlive the dialog.
    // `slot` is the user cab slot of the send that met the bank.
    CBankAuditionDlg(SyxImage& bank, CDeviceLink& link, IAuditionView& view, int slot,
                     CKeyRepeatRule& keys, bool hideNames = false, QWidget* parent = nullptr);

    // Whether any row has been sent since the dialog opened.
    bool SentAny() const { return m_audition.SentAny(); }
    // The presets sent, in the order they were sent.
    const std::vector<t_bankrow>& Sent() const { return m_audition.Sent(); }

    static const char* const CAPTION;
    // The size of the dialog in dialog units of its font.
    static constexpr int WIDTH_DLU = 427;
    static constexpr int HEIGHT_DLU = 364;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void OnSelectionChanged(const QItemSelection& selected);

    CBankAudition m_audition;
    CKeyRepeatRule& m_keys;
    QListWidget* m_list;
};

// Runs the bank audition window over each bank the image sender meets, modally, and returns
// when the user has closed it. Its rows are sent as presets: no second window ever opens.
class QtBankAudition : public IBankAuditionWindow {
  public:
    QtBankAudition(QWidget* parent, CDeviceLink& link, CKeyRepeatRule& keys);
    std::vector<t_bankrow> RunBankAudition(SyxImage& bank, int slot, IAuditionView& view,
                                           bool hideNames) override;

  private:
    QWidget* m_parent;
    CDeviceLink& m_link;
    CKeyRepeatRule& m_keys;
};
