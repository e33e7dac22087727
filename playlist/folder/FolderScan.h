#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// True when the name's last four characters are ".syx" in any letter case.
bool HasSyxExtension(const std::string& name);

// The files a folder scan found, in the order found: each the folder it is in and its name. A
// tree of 20,000 presets is held in a few hundred kilobytes this way, not one string of a full
// path each: on a machine where a page fault is dear, the open's memory is much of its time.
class CFolderFiles {
  public:
    size_t Count() const { return m_folderOf.size(); }
    // The full path: the folder as the scan was given it, the sub-folders on the way down each
    // followed by "/", then the name.
    std::string Path(size_t file) const;

    // Used by the scan: a folder that files are added to, and a file in it.
    uint32_t AddFolder(std::string path);
    void AddFile(uint32_t folder, const char* name, size_t length);

  private:
    std::vector<std::string> m_folders;  // each ending in "/"
    std::vector<uint32_t> m_folderOf;    // per file
    std::vector<size_t> m_nameEnd;       // per file, into m_names
    std::string m_names;                 // every name, back to back
};

// Finds every .syx file below `folder`, depth first, in name order (see ScanFolder).
CFolderFiles ScanFolderFiles(const std::string& folder);

// Appends every .syx file below `folder` to `items`, depth first, each folder's entries in name
// order whatever their letter case. Links to folders are followed, but no folder is entered
// twice, so a link cycle ends. Folders that cannot be listed add nothing.
void ScanFolder(const std::string& folder, std::vector<std::string>& items);
