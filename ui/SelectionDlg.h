#pragma once

#include <QDialog>
#include <QString>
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

// An export's progress dialog ("Copying files", "Extracting files", "Downloading files"), which
// Cancel, Esc or its close box cancel, and the question before a file already in the folder is
// replaced (Yes, No, Cancel). Both come up above the dialog that runs the export.
class QtFileCopyUi : public IFileCopyUi {
  public:
    explicit QtFileCopyUi(QWidget* parent);
    ~QtFileCopyUi() override;

    static const char* const PROGRESS_TITLE;
    static const char* const REPLACE_TITLE;  // the question's

    void SetTitle(const std::string& title) override;
    bool Progress(size_t done, size_t total, const std::string& name) override;
    Replace AskReplace(const std::string& target) override;
    bool KeepWaiting() override;

  private:
    QWidget* m_parent;
    QString m_title;
    std::unique_ptr<QProgressDialog> m_progress;  // made with the first step, gone after the last
};

// The marked-files dialog (dialog 313): the marks of the collection, one a line, "Quit" (which
// drops them) and "Copy files to this folder->" with the destination folder beside it. The copy
// exports the marks there, stores the folder as "Last Folder" when a file was written to it, and
// says how it went. When every mark was written it ends the dialog as Quit does; otherwise the
// marks become those not written, the list shows them, and the dialog stays for another folder,
// Quit or Esc. With an empty folder the copy opens the folder picker first, and goes on with the
// folder picked (a cancelled picker copies nothing). The closing box is an error only when a mark
// failed to be written; one the user chose to keep from being written ("No" to replacing a file,
// Cancel) is none. Esc and the close box end the dialog without its OK result, keeping the marks.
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

// Offers the document's marks in the marked-files dialog, modally over `parent`. Quit or a copy
// that wrote every mark clears the marks and lets the collection go; Esc or the close box keep
// them (those not written yet) and stop whatever offered them.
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
