#include "FolderCollection.h"

#include "FolderScan.h"
#include "common/FileWriter.h"
#include "sender/SyxSender.h"

CFolderCollection CFolderCollection::Scan(const std::string& folder) {
    std::vector<std::string> paths;
    ScanFolder(folder, paths);
    return CFolderCollection(std::move(paths));
}

t_itemread CFolderCollection::Read(size_t item, std::vector<uint8_t>& bytes) {
    if (!ReadWholeFile(m_paths[item], bytes))
        return {t_itemread::Unreadable, {}};
    return {t_itemread::Ready, {}};
}

bool CFolderCollection::WriteItem(size_t item, const std::string& folder, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(m_paths[item], bytes)) {
        error = "Cannot read " + m_paths[item];
        return false;
    }
    return WriteFileInto(folder, ItemFileName(m_paths[item]), bytes.data(), bytes.size(), error);
}
