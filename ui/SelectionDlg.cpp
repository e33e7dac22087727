/*
 * Lets the user export the marked items to a folder and decides from the outcome what becomes of
 * the marks. OfferMarkedFiles() runs a fresh dialog, whose copy button hands the document, the
 * folder and an IFileCopyUi to ExportMarkedItems(); that interface shows the progress, passes on a
 * cancel and asks about existing files. Quit or a complete export accepts the dialog, and only
 * then are all marks cleared; an incomplete export narrows the marks and leaves the dialog open.
 */
#include "SelectionDlg.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QStringList>

#include "DialogUnits.h"
#include "MyEditBrowseCtrl.h"
#include "QtUserPrompts.h"
#include "UserPrompts.h"
#include "document/ToneferryDoc.h"
#include "settings/Settings.h"

const char* const QtFileCopyUi::PROGRESS_TITLE = "Copying files";
const char* const QtFileCopyUi::REPLACE_TITLE = "Confirm File Replace";
const char* const CSelectionDlg::CAPTION = "Here are your marked presets/IRs";

QtFileCopyUi::QtFileCopyUi(QWidget* parent) : m_parent(parent), m_title(PROGRESS_TITLE) {}

// Defined here because the header only forward-declares QProgressDialog, and the unique_ptr needs
// the complete type to delete it.
QtFileCopyUi::~QtFileCopyUi() = default;

// Takes effect when the next progress dialog is made; one already open keeps its title.
void QtFileCopyUi::SetTitle(const std::string& title) {
    m_title = QString::fromStdString(title);
}

// Returns false once the user has cancelled. With total = 3, the calls with done = 0, 1 and 2 show
// the dialog and done = 3 destroys it, as does total = 0 at once. A later step then makes a new
// dialog, with a fresh cancel state.
bool QtFileCopyUi::Progress(size_t done, size_t total, const std::string& name) {
    if (done >= total) {
        m_progress.reset();
        return true;
    }
    if (!m_progress) {
        m_progress = std::make_unique<QProgressDialog>(m_parent);
        m_progress->setObjectName("exportProgress");
        KeepAbove(m_progress.get(), m_parent);
        m_progress->setWindowTitle(m_title);
        m_progress->setWindowModality(Qt::WindowModal);
        // The dialog must not reset or hide by itself on reaching its maximum; the call with done
        // >= total ends it.
        m_progress->setAutoReset(false);
        m_progress->setAutoClose(false);
        m_progress->setMinimumDuration(0);
        m_progress->setMaximum(static_cast<int>(total));
        m_progress->show();  // at once: a download may take long
    }
    m_progress->setMaximum(static_cast<int>(total));
    m_progress->setLabelText(QString::fromStdString(name));
    m_progress->setValue(static_cast<int>(done));
    // The clicks and keys that came meanwhile: Cancel, Esc or the close box.
    QCoreApplication::processEvents();
    return !m_progress->wasCanceled();
}

// For use between two steps of Progress(): handles the pending events, for 50 ms at most, so that
// a cancel is noticed during a long step. Without a dialog there is nothing to cancel.
bool QtFileCopyUi::KeepWaiting() {
    if (!m_progress)
        return true;
    // Only the progress dialog takes input now: every other window is behind a modal dialog.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return !m_progress->wasCanceled();
}

IFileCopyUi::Replace QtFileCopyUi::AskReplace(const std::string& target) {
    QMessageBox box(QMessageBox::Question, REPLACE_TITLE,
                    QString("The file %1 already exists.\nDo you want to replace it?")
                        .arg(QString::fromStdString(target)),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    box.setObjectName("replaceQuestion");
    KeepAbove(&box, m_progress ? static_cast<QWidget*>(m_progress.get()) : m_parent);
    box.setDefaultButton(QMessageBox::Yes);
    switch (box.exec()) {
        case QMessageBox::Yes:
            return Replace::Yes;
        case QMessageBox::No:
            return Replace::No;
        // Esc and the close box land here too, since they count as the Cancel button.
        default:
            return Replace::Cancel;
    }
}

CSelectionDlg::CSelectionDlg(CToneferryDoc& doc, ISettings& settings, IUserPrompts& prompts,
                             QWidget* parent, IFolderPicker* picker, IFileCopyUi* copyUi)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint),
      m_doc(doc),
      m_settings(settings),
      m_prompts(prompts),
      m_copyUi(copyUi) {
    setObjectName("313");
    setWindowTitle(CAPTION);
    // Has to come before the units, which are built from the dialog's font.
    setFont(DialogFont());
    const DialogUnits units(font());

    m_edit = new QPlainTextEdit(this);
    m_edit->setObjectName("1009");
    m_edit->setReadOnly(true);
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_edit->setGeometry(units.Rect(7, 7, 322, 307));
    m_edit->setPlainText(QString::fromStdString(MarksListText(doc)));

    auto* quit = new QPushButton("Quit", this);
    quit->setObjectName("1");
    // Push buttons in a dialog are auto-default unless told otherwise; with the focus, Quit would
    // take the default role from the copy button.
    quit->setAutoDefault(false);
    quit->setGeometry(units.Rect(7, 317, 28, 15));

    auto* copy = new QPushButton("Copy files to this folder->", this);
    copy->setObjectName("6");
    copy->setDefault(true);
    copy->setGeometry(units.Rect(36, 317, 94, 15));

    m_folder = new CMyEditBrowseCtrl(picker, this);
    m_folder->setObjectName("1011");
    m_folder->setGeometry(units.Rect(132, 317, 197, 15));
    m_folder->setText(QString::fromStdString(m_settings.ReadString(SETTING_LAST_FOLDER, "")));

    // Leaves a margin of 7 units: the list and the folder field end at 7 + 322 = 132 + 197 = 329
    // of 336, the bottom row at 317 + 15 = 332 of 339.
    setFixedSize(units.Size(WIDTH_DLU, HEIGHT_DLU));
    connect(quit, &QPushButton::clicked, this, &QDialog::accept);
    connect(copy, &QPushButton::clicked, this, [this] { OnCopy(); });
}

void CSelectionDlg::OnCopy() {
    // An empty field asks for the folder first; the copy goes on once one was picked.
    if (m_folder->text().isEmpty()) {
        m_folder->Browse();
        if (m_folder->text().isEmpty())
            return;
    }
    const std::string folder = FolderWithoutFinalSlash(m_folder->text().toStdString());

    // Costs nothing when m_copyUi is used instead: no window is made before the first Progress().
    QtFileCopyUi qtCopyUi(this);
    const t_exportreport report = ExportMarkedItems(m_doc, folder, m_copyUi ? *m_copyUi : qtCopyUi);
    // A folder nothing could be written to is not offered again next time.
    if (report.folderWritten)
        m_settings.WriteString(SETTING_LAST_FOLDER, folder);
    if (!report.text.empty())
        m_prompts.MessageBox(report.text,
                             report.failed ? MessageKind::Error : MessageKind::Information);
    // Gives the same result as Quit; the marks are left for OfferMarkedFiles() to clear.
    if (report.complete) {
        accept();
        return;
    }
    // What was written is safe; what was not stays marked, and is offered here again: another
    // folder, Quit to let it go, or Esc to keep it and stay with the collection.
    m_doc.KeepOnlyMarksOf(report.notWritten);
    // The list is plain text taken from the marks, so it has to be rebuilt after they change.
    m_edit->setPlainText(QString::fromStdString(MarksListText(m_doc)));
}

QtMarkedFilesOffer::QtMarkedFilesOffer(QWidget* parent, CToneferryDoc& doc, ISettings& settings,
                                       IUserPrompts& prompts, IFolderPicker* picker,
                                       IFileCopyUi* copyUi)
    : m_parent(parent),
      m_doc(doc),
      m_settings(settings),
      m_prompts(prompts),
      m_picker(picker),
      m_copyUi(copyUi) {}

// The dialog is built anew for each offer, so it starts from the current marks and the stored
// folder. On false, the marks may still be fewer than before, as an incomplete copy has already
// dropped those it wrote.
bool QtMarkedFilesOffer::OfferMarkedFiles() {
    CSelectionDlg dialog(m_doc, m_settings, m_prompts, m_parent, m_picker, m_copyUi);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    m_doc.ClearMarks();
    return true;
}
