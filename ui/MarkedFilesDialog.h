#pragma once

#include <QDialog>
#include <memory>

#include "document/DocumentView.h"
#include "export/MarkedFilesExport.h"

class CMyEditBrowseCtrl;
class CToneferryDoc;
class IFolderPicker;
class ISettings;
class IUserPrompts;
class QPlainTextEdit;
class QProgressDialog;
class QPushButton;

// The folder copy's progress dialog ("Copying files") and its question before a file is
// replaced (Yes, No, Cancel).
class QtFileCopyUi : public IFileCopyUi {
  public:
    explicit QtFileCopyUi(QWidget* parent);
    ~QtFileCopyUi() override;

    static const char* const PROGRESS_TITLE;

    bool Progress(size_t done, size_t total, const std::string& name) override;
    Replace AskReplace(const std::string& target) override;

  private:
    QWidget* m_parent;
    std::unique_ptr<QProgressDialog> m_progress;  // made with the first step, gone after the last
};

// The marked-files dialog (dialog 313): the marks of the collection, one a line, "Quit" (which
// drops them) and "Copy files to this folder->" with the destination folder beside it. The copy
// stores the folder as "Last Folder", exports the marks there, says how it went and ends the
// dialog as Quit does; with an empty folder it opens the folder picker instead. Esc and the
// close box end it without its OK result, keeping the marks.
class CSelectionDlg : public QDialog {
    Q_OBJECT
  public:
    // `picker` and `copyUi` must outlive the dialog; nullptr uses the desktop's folder dialog and
    // the Qt progress dialog and question.
    CSelectionDlg(CToneferryDoc& doc, ISettings& settings, IUserPrompts& prompts,
                  QWidget* parent = nullptr, IFolderPicker* picker = nullptr,
                  IFileCopyUi* copyUi = nullptr);

    static const char* const CAPTION;
    // The size of the dialog in dialog units of its font.
    static constexpr int WIDTH_DLU = 336;
    static constexpr int HEIGHT_DLU = 339;

  private:
    void OnCopy();

    CToneferryDoc& m_doc;
    ISettings& m_settings;
    IUserPrompts& m_prompts;
    IFileCopyUi* m_copyUi;
    QPlainTextEdit* m_edit;
    CMyEditBrowseCtrl* m_folder;
};

// Offers the document's marks in the marked-files dialog, modally over `parent`. Quit or a
// finished copy clears the marks and lets the collection go; Esc or the close box keep them and
// stop whatever offered them.
class QtMarkedFilesOffer : public IMarkedFilesOffer {
  public:
    QtMarkedFilesOffer(QWidget* parent, CToneferryDoc& doc, ISettings& settings,
                       IUserPrompts& prompts, IFolderPicker* picker = nullptr,
                       IFileCopyUi* copyUi = nullptr);
    bool OfferMarkedFiles() override;

  private:
    QWidget* m_parent;
    CToneferryDoc& m_doc;
    ISettings& m_settings;
    IUserPrompts& m_prompts;
    IFolderPicker* m_picker;
    IFileCopyUi* m_copyUi;
};
