#pragma once

#include <cstddef>
#include <string>
#include <vector>

class CToneferryDoc;

// What an export asks of the user while it runs: the window shows a progress dialog that can be
// cancelled, and the export asks before a file is replaced; tests script the answers.
class IFileCopyUi {
  public:
    enum class Replace {
        Yes,     // replace the file that is there
        No,      // keep it and go on with the next file
        Cancel,  // stop the copy here
    };
    virtual ~IFileCopyUi() = default;
    // The title of the progress shown for this export ("Copying files", "Extracting files").
    virtual void SetTitle(const std::string&) {}
    // Called before each file is copied (`done` files of `total` so far) and once more with
    // `done` == `total` at the end. False when the user cancelled the copy.
    virtual bool Progress(size_t done, size_t total, const std::string& name) = 0;
    // `target` (a full path) exists already.
    virtual Replace AskReplace(const std::string& target) = 0;
    // Called again and again while an item downloads: handles the progress dialog's events.
    // False once the user has cancelled; the download is then given up.
    virtual bool KeepWaiting() { return true; }
};

// The folder copy's result codes, shown as "Error 0x%2x during file copy". They are the values
// the Windows shell copy returns in the same situations.
inline constexpr unsigned COPY_OK = 0;
inline constexpr unsigned COPY_ERROR_SOURCE = 0x78;          // a marked file could not be read
inline constexpr unsigned COPY_ERROR_DESTINATION = 0x10000;  // a copy could not be written
inline constexpr unsigned COPY_ERROR_CANCELLED = 0x4C7;      // the user stopped the copy

// What an export did, for the message box that ends it. `text` is empty when there was nothing
// to export (no collection), and then no box is shown.
struct t_exportreport {
    bool complete = true;  // every mark was written (or already there)
    std::string text;
    // The items (as the document numbers them) whose marks were not written, in marking order.
    std::vector<size_t> notWritten;
    // True when at least one file was written into the folder.
    bool folderWritten = false;
    // True when a mark was not written for a failure (a file that could not be read or written,
    // a name that leads outside the folder, two marks of one file name), rather than by the
    // user's own choice ("No" to replacing a file, a cancelled export): the report is an error.
    bool failed = false;
};

// The marks of the document's collection, one name per line in marking order: the paths of a
// folder, the member names of an archive (with their folders), the ids of a listing, each as
// VisibleText shows it.
std::string MarksListText(const CToneferryDoc& doc);

// The folder as it is kept and used: without one final "/" ("/" itself becomes "").
std::string FolderWithoutFinalSlash(const std::string& folder);

// Copies, extracts or downloads the marks into `folder` (given without a final "/"), by the
// document's mode, every file written through a temporary file that is renamed into place:
// - a folder collection's files are copied with the copy's progress and its question before a
//   file is replaced;
// - archive members are extracted under their own file names, and listing items are saved as
//   their source names them, each asking before a file already in the folder is replaced, as
//   the copy does (the answer "No" keeps the file there, "Cancel" stops the export).
// A RAR member is written as it is in the archive, whatever its sends made of it; an AxeChange
// item that a send would refuse as damaged is not written. Every mode shows its progress through
// `ui` and stops when the user cancels, after the file being written (a download under way is
// given up). Two different marks with one file name are never written over each other: the copy
// asks, the other modes keep the first and report the second. Archive members whose names lead
// outside the folder are not written. When some mark was not written (failed, refused, kept
// alone by the answer "No", cancelled), the report names each one and why, and the files that
// were written.
t_exportreport ExportMarkedItems(CToneferryDoc& doc, const std::string& folder, IFileCopyUi& ui);
