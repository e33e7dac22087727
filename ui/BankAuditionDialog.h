#pragma once

#include <QDialog>

#include "bank/BankAudition.h"
#include "document/DocumentView.h"
#include "document/KeyRepeatRule.h"

class QItemSelection;
class QListWidget;

// The bank audition window (dialog 310): a list of the presets of one bank, by the names stored
// in them (by their rows only while names are hidden), under a caption that names the bank's
// file. Selecting a row, by click or arrow key, sends that preset to the edit buffer at once; the
// main view's status line says how it went. No row is selected at first: the first Up or Down
// selects (and sends) the first row. A key held down steps only as fast as presets are sent
// (`keys`). Esc, Enter and the close box close it.
class CBankAuditionDlg : public QDialog {
    Q_OBJECT
  public:
    // The bank image must outlive the dialog.
    // `slot` is the user cab slot of the send that met the bank.
    // `fileName`: the bank's file as the caption shows it (none: the caption alone).
    CBankAuditionDlg(SyxImage& bank, CDeviceLink& link, IAuditionView& view, int slot,
                     CKeyRepeatRule& keys, bool hideNames = false, QWidget* parent = nullptr,
                     const QString& fileName = {});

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

// Where a dialog of `size` goes beside the window `over` within `room` (a screen's available
// area): right of it, else left of it, else below, else above, whichever covers the least of the
// window (the first that covers none); always inside `room` as far as it fits.
QRect PlaceBeside(const QRect& over, const QSize& size, const QRect& room);

// Runs the bank audition window over each bank the image sender meets, modally, beside the main
// window so that the status line stays in view, and returns when the user has closed it. Its rows
// are sent as presets: no second window ever opens.
class QtBankAudition : public IBankAuditionWindow {
  public:
    QtBankAudition(QWidget* parent, CDeviceLink& link, CKeyRepeatRule& keys);
    std::vector<t_bankrow> RunBankAudition(SyxImage& bank, int slot, IAuditionView& view,
                                           bool hideNames, const std::string& fileName) override;
    // Handles the window's events until no key is down.
    void WaitForKeysUp(const CKeyRepeatRule& keys) override;

  private:
    QWidget* m_parent;
    CDeviceLink& m_link;
    CKeyRepeatRule& m_keys;
};
