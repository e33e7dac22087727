#include "MarkedFilesExport.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "common/FileWriter.h"
#include "common/Text.h"
#include "document/ToneferryDoc.h"
#include "sender/SyxSender.h"

namespace {

constexpr const char* TEXT_COPIED = "Files successfully copied to ";
constexpr const char* TEXT_EXTRACTED = "Files successfully extracted to ";
constexpr const char* TEXT_COPY_ERROR = "Error 0x%2x during file copy";
constexpr const char* TEXT_NOT_COPIED = "These files were not copied:";
constexpr const char* TEXT_NOT_EXTRACTED = "These files were not extracted to ";
constexpr const char* TEXT_NOT_DOWNLOADED = "These files were not downloaded to ";
constexpr const char* TEXT_COPIED_LIST = "These files were copied to ";
constexpr const char* TEXT_EXTRACTED_LIST = "These files were extracted to ";
constexpr const char* TEXT_DOWNLOADED_LIST = "These files were downloaded to ";
constexpr const char* TITLE_COPYING = "Copying files";
constexpr const char* TITLE_EXTRACTING = "Extracting files";
constexpr const char* TITLE_DOWNLOADING = "Downloading files";
constexpr const char* REASON_UNREADABLE = "cannot be read";
constexpr const char* REASON_CANCELLED = "the export was cancelled";
constexpr const char* REASON_COPY_CANCELLED = "the copy was cancelled";
constexpr const char* REASON_KEPT = "the file already there was kept";
constexpr const char* REASON_OUTSIDE = "its name leads outside the folder";

// A long list of failures is cut, so that its message box still fits on the screen.
constexpr size_t MAX_LISTED = 20;

std::string ListOf(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size() && i < MAX_LISTED; ++i)
        text += "\n" + lines[i];
    if (lines.size() > MAX_LISTED)
        text += "\n... and " + std::to_string(lines.size() - MAX_LISTED) + " more";
    return text;
}

// Names are shown as VisibleText writes them; the files are written under their own.
std::string Failure(const std::string& name, const std::string& reason) {
    return VisibleText(name) + " (" + VisibleText(reason) + ")";
}

// True when writing the name as a path under a folder would land outside it: an absolute name,
// a drive, or a ".." component, with either kind of separator.
bool LeadsOutsideFolder(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return true;
    if (name.size() >= 2 && name[1] == ':')
        return true;
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = name.find_first_of("/\\", start);
        const size_t stop = end == std::string::npos ? name.size() : end;
        if (name.compare(start, stop - start, "..") == 0)
            return true;
        start = stop + 1;
    }
    return false;
}

// True when something other than a folder is at `path` (a file, or a link even to nothing):
// writing there replaces it. A folder is not replaced; writing over it fails.
bool ReplacesSomething(const std::string& path) {
    std::error_code ignored;
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, ignored);
    return std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ignored;
    return std::filesystem::equivalent(a, b, ignored);
}

// What an export has done so far: the items written and those not written, with why.
class ExportLedger {
  public:
    explicit ExportLedger(CToneferryDoc& doc) : m_doc(doc) {}

    bool Handled(size_t mark) const { return m_handled.contains(Item(mark)); }
    void Written(size_t mark, bool fileWritten) {
        m_handled.insert(Item(mark));
        m_written.push_back(VisibleText(m_doc.MarkedItemName(mark)));
        m_folderWritten = m_folderWritten || fileWritten;
    }
    // `chosen`: the user's own choice kept it from being written (no failure).
    void NotWritten(size_t mark, const std::string& name, const std::string& reason,
                    bool chosen = false) {
        m_handled.insert(Item(mark));
        m_notWrittenItems.push_back(Item(mark));
        m_notWritten.push_back(Failure(name, reason));
        m_failed = m_failed || !chosen;
    }
    // Every mark from `mark` on that is not handled yet, as not written: the user cancelled.
    void NoneWrittenFrom(size_t mark, const std::string& reason) {
        for (; mark < m_doc.MarkCount(); ++mark)
            if (!Handled(mark))
                NotWritten(mark, m_doc.MarkedItemName(mark), reason, true);
    }
    bool Complete() const { return m_notWritten.empty(); }

    // The report: `headline`, then (when some were not written) what was not and what was.
    t_exportreport Report(const std::string& headline, const std::string& notWrittenTitle,
                          const std::string& writtenTitle) const {
        t_exportreport report;
        report.complete = Complete();
        report.notWritten = m_notWrittenItems;
        report.folderWritten = m_folderWritten;
        report.failed = m_failed;
        report.text = headline;
        if (!Complete()) {
            report.text +=
                (headline.empty() ? "" : "\n\n") + notWrittenTitle + ListOf(m_notWritten);
            if (!m_written.empty())
                report.text += "\n\n" + writtenTitle + ListOf(m_written);
        }
        return report;
    }

  private:
    // The export walks the marks there are: each names an item.
    size_t Item(size_t mark) const { return m_doc.MarkedItem(mark).value_or(SIZE_MAX); }

    CToneferryDoc& m_doc;
    std::set<size_t> m_handled;  // items written, or not written for a reason already given
    std::vector<std::string> m_written;
    std::vector<std::string> m_notWritten;
    std::vector<size_t> m_notWrittenItems;
    bool m_folderWritten = false;
    bool m_failed = false;
};

// The folder collection: the shell-like copy, with progress and the question before a file is
// replaced. Errors do not stop it; the first one gives the result code.
t_exportreport CopyFiles(CToneferryDoc& doc, const std::string& folder, IFileCopyUi& ui) {
    const std::string destination = folder + "/";
    const size_t total = doc.MarkCount();
    unsigned code = COPY_OK;
    ExportLedger ledger(doc);
    ui.SetTitle(TITLE_COPYING);

    for (size_t mark = 0; mark < total; ++mark) {
        const std::string source = doc.MarkedItemName(mark);
        if (ledger.Handled(mark))
            continue;  // the same file marked again: it is there already
        bool cancelled = !ui.Progress(mark, total, source);
        const std::string fileName = ItemFileName(source);
        const std::string target = destination + fileName;
        std::error_code ignored;
        if (!cancelled && std::filesystem::exists(target, ignored)) {
            if (SameFile(source, target)) {
                ledger.Written(mark, false);
                continue;
            }
            const IFileCopyUi::Replace answer = ui.AskReplace(target);
            if (answer == IFileCopyUi::Replace::No) {
                ledger.NotWritten(mark, source, REASON_KEPT, true);
                continue;
            }
            cancelled = answer == IFileCopyUi::Replace::Cancel;
        }
        if (cancelled) {
            if (code == COPY_OK)
                code = COPY_ERROR_CANCELLED;
            ledger.NoneWrittenFrom(mark, REASON_COPY_CANCELLED);
            break;
        }

        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(source, bytes)) {
            if (code == COPY_OK)
                code = COPY_ERROR_SOURCE;
            ledger.NotWritten(mark, source, REASON_UNREADABLE);
            continue;
        }
        std::string error;
        if (WriteFileInto(folder, fileName, bytes.data(), bytes.size(), error)) {
            ledger.Written(mark, true);
        } else {
            if (code == COPY_OK)
                code = COPY_ERROR_DESTINATION;
            ledger.NotWritten(mark, source, error);
        }
    }
    ui.Progress(total, total, {});

    if (ledger.Complete())
        return ledger.Report(TEXT_COPIED + destination, {}, {});
    std::string headline;
    if (code != COPY_OK) {  // files the user chose to keep alone are no error of the copy
        char text[64];
        std::snprintf(text, sizeof text, TEXT_COPY_ERROR, code);
        headline = text;
    }
    return ledger.Report(headline, TEXT_NOT_COPIED, TEXT_COPIED_LIST + destination + ":");
}

// Archives and listings: each mark written by its source under its own file name, with progress;
// a cancel stops after the item being written (or gives up the download under way).
t_exportreport WriteItems(CToneferryDoc& doc, const std::string& folder, IFileCopyUi& ui) {
    const ICollection& source = *doc.MarksSource();
    const bool archive = !source.FetchesItems();  // written from the archive, not downloaded
    const size_t total = doc.MarkCount();
    ExportLedger ledger(doc);
    std::map<std::string, std::string> writtenAs;  // file name -> the mark written under it
    ui.SetTitle(archive ? TITLE_EXTRACTING : TITLE_DOWNLOADING);

    // A download waits with the progress dialog's events handled, so that it can be cancelled.
    bool cancelled = false;
    doc.SetExportWaitHandler([&ui, &cancelled] {
        cancelled = cancelled || !ui.KeepWaiting();
        return !cancelled;
    });
    for (size_t mark = 0; mark < total; ++mark) {
        if (ledger.Handled(mark))
            continue;  // the same item marked again: written once
        const std::string name = doc.MarkedItemName(mark);
        if (!ui.Progress(mark, total, name) || cancelled) {
            ledger.NoneWrittenFrom(mark, REASON_CANCELLED);
            break;
        }
        if (source.NamesMayLeaveFolder() && LeadsOutsideFolder(name)) {
            ledger.NotWritten(mark, name, REASON_OUTSIDE);
            continue;
        }
        // Members of different folders can share a file name; the first one written stays.
        const std::string fileName = doc.MarkedItemFileName(mark);
        if (const auto earlier = writtenAs.find(fileName); earlier != writtenAs.end()) {
            ledger.NotWritten(mark, name, "same file name as " + earlier->second);
            continue;
        }
        // A file already there, whatever wrote it (an earlier export too), is replaced only when
        // the user says so.
        if (const std::string target = folder + "/" + fileName;
            !fileName.empty() && ReplacesSomething(target)) {
            const IFileCopyUi::Replace answer = ui.AskReplace(target);
            if (answer == IFileCopyUi::Replace::No) {
                ledger.NotWritten(mark, name, REASON_KEPT);
                continue;
            }
            if (answer == IFileCopyUi::Replace::Cancel) {
                ledger.NoneWrittenFrom(mark, REASON_CANCELLED);
                break;
            }
        }
        std::string error;
        if (doc.WriteMarkedItem(mark, folder, error)) {
            writtenAs.emplace(fileName, name);
            ledger.Written(mark, true);
        } else {
            ledger.NotWritten(mark, name, cancelled ? REASON_CANCELLED : error, cancelled);
        }
    }
    doc.SetExportWaitHandler(nullptr);
    ui.Progress(total, total, {});

    const std::string notWritten =
        (archive ? TEXT_NOT_EXTRACTED : TEXT_NOT_DOWNLOADED) + folder + ":";
    return ledger.Report(ledger.Complete() ? TEXT_EXTRACTED + folder : std::string(), notWritten,
                         (archive ? TEXT_EXTRACTED_LIST : TEXT_DOWNLOADED_LIST) + folder + ":");
}

}  // namespace

std::string MarksListText(const CToneferryDoc& doc) {
    std::string text;
    if (!doc.MarksSource())
        return text;
    for (size_t mark = 0; mark < doc.MarkCount(); ++mark) {
        if (!text.empty())
            text += "\n";
        text += VisibleText(doc.MarkedItemName(mark));
    }
    return text;
}

std::string FolderWithoutFinalSlash(const std::string& folder) {
    return folder.ends_with('/') ? folder.substr(0, folder.size() - 1) : folder;
}

t_exportreport ExportMarkedItems(CToneferryDoc& doc, const std::string& folder, IFileCopyUi& ui) {
    const ICollection* source = doc.MarksSource();
    if (!source)
        return {};
    if (source->ItemsAreFiles())
        return CopyFiles(doc, folder, ui);
    return WriteItems(doc, folder, ui);
}
