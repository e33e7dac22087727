#include "MarkedFilesExport.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "common/FileWriter.h"
#include "document/ToneferryDoc.h"
#include "sender/SyxSender.h"

namespace {

constexpr const char* TEXT_COPIED = "Files successfully copied to ";
constexpr const char* TEXT_EXTRACTED = "Files successfully extracted to ";
constexpr const char* TEXT_COPY_ERROR = "Error 0x%2x during file copy";
constexpr const char* TEXT_NOT_COPIED = "These files were not copied:\n";
constexpr const char* TEXT_NOT_EXTRACTED = "These files were not extracted to ";
constexpr const char* TEXT_NOT_DOWNLOADED = "These files were not downloaded to ";
constexpr const char* REASON_UNREADABLE = "cannot be read";
constexpr const char* REASON_CANCELLED = "the copy was cancelled";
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

std::string Failure(const std::string& name, const std::string& reason) {
    return name + " (" + reason + ")";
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

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ignored;
    return std::filesystem::equivalent(a, b, ignored);
}

// The folder collection: the shell-like copy, with progress and the question before a file is
// replaced. Errors do not stop it; the first one gives the result code.
t_exportreport CopyFiles(CToneferryDoc& doc, const std::string& folder, IFileCopyUi& ui) {
    const std::string destination = folder + "/";
    const size_t total = doc.MarkCount();
    unsigned code = COPY_OK;
    std::vector<std::string> notCopied;
    std::set<size_t> handled;  // items copied, or left alone by the user's choice

    for (size_t mark = 0; mark < total; ++mark) {
        const std::string source = doc.MarkedItemName(mark);
        if (handled.contains(doc.MarkedItem(mark)))
            continue;  // the same file marked again: it is there already
        bool cancelled = !ui.Progress(mark, total, source);
        const std::string fileName = ItemFileName(source);
        const std::string target = destination + fileName;
        std::error_code ignored;
        if (!cancelled && std::filesystem::exists(target, ignored)) {
            if (SameFile(source, target)) {
                handled.insert(doc.MarkedItem(mark));
                continue;
            }
            const IFileCopyUi::Replace answer = ui.AskReplace(target);
            if (answer == IFileCopyUi::Replace::No) {
                handled.insert(doc.MarkedItem(mark));
                continue;
            }
            cancelled = answer == IFileCopyUi::Replace::Cancel;
        }
        if (cancelled) {
            if (code == COPY_OK)
                code = COPY_ERROR_CANCELLED;
            for (size_t rest = mark; rest < total; ++rest)
                if (handled.insert(doc.MarkedItem(rest)).second)
                    notCopied.push_back(Failure(doc.MarkedItemName(rest), REASON_CANCELLED));
            break;
        }

        handled.insert(doc.MarkedItem(mark));
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(source, bytes)) {
            if (code == COPY_OK)
                code = COPY_ERROR_SOURCE;
            notCopied.push_back(Failure(source, REASON_UNREADABLE));
            continue;
        }
        std::string error;
        if (!WriteFileInto(folder, fileName, bytes.data(), bytes.size(), error)) {
            if (code == COPY_OK)
                code = COPY_ERROR_DESTINATION;
            notCopied.push_back(Failure(source, error));
        }
    }
    ui.Progress(total, total, {});

    if (code == COPY_OK)
        return {true, TEXT_COPIED + destination};
    char text[64];
    std::snprintf(text, sizeof text, TEXT_COPY_ERROR, code);
    std::string message = text;
    if (!notCopied.empty())
        message += std::string("\n\n") + TEXT_NOT_COPIED + ListOf(notCopied).substr(1);
    return {false, message};
}

// Archives and listings: each mark written by its source under its own file name.
t_exportreport WriteItems(CToneferryDoc& doc, const std::string& folder) {
    const bool archive = doc.MarksMode() == MODE_ZIP || doc.MarksMode() == MODE_RAR;
    std::vector<std::string> notWritten;
    std::set<size_t> handled;
    std::map<std::string, std::string> writtenAs;  // file name -> the mark written under it

    for (size_t mark = 0; mark < doc.MarkCount(); ++mark) {
        if (!handled.insert(doc.MarkedItem(mark)).second)
            continue;  // the same item marked again: written once
        const std::string name = doc.MarkedItemName(mark);
        if (doc.MarksMode() == MODE_RAR && LeadsOutsideFolder(name)) {
            notWritten.push_back(Failure(name, REASON_OUTSIDE));
            continue;
        }
        // Members of different folders can share a file name; the first one written stays.
        const std::string fileName = ItemFileName(name);
        if (const auto earlier = writtenAs.find(fileName); earlier != writtenAs.end()) {
            notWritten.push_back(Failure(name, "same file name as " + earlier->second));
            continue;
        }
        std::string error;
        if (doc.WriteMarkedItem(mark, folder, error))
            writtenAs.emplace(fileName, name);
        else
            notWritten.push_back(Failure(name, error));
    }

    if (notWritten.empty())
        return {true, TEXT_EXTRACTED + folder};
    return {false, (archive ? TEXT_NOT_EXTRACTED : TEXT_NOT_DOWNLOADED) + folder + ":" +
                       ListOf(notWritten)};
}

}  // namespace

std::string MarksListText(const CToneferryDoc& doc) {
    std::string text;
    if (doc.MarksMode() == MODE_NONE)
        return text;
    for (size_t mark = 0; mark < doc.MarkCount(); ++mark) {
        if (!text.empty())
            text += "\n";
        text += doc.MarkedItemName(mark);
    }
    return text;
}

std::string FolderWithoutFinalSlash(const std::string& folder) {
    return folder.ends_with('/') ? folder.substr(0, folder.size() - 1) : folder;
}

t_exportreport ExportMarkedItems(CToneferryDoc& doc, const std::string& folder, IFileCopyUi& ui) {
    switch (doc.MarksMode()) {
        case MODE_NONE:
            return {};
        case MODE_FOLDER:
            return CopyFiles(doc, folder, ui);
        default:
            return WriteItems(doc, folder);
    }
}
