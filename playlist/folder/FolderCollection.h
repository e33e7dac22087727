#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FolderScan.h"
#include "collection/Collection.h"

// A folder tree: every .syx file below the folder, each read afresh from disk when it is sent.
class CFolderCollection : public ICollection {
  public:
    // `root` is the folder the files were found below (listed paths are relative to it).
    explicit CFolderCollection(CFolderFiles files, std::string root = {})
        : m_paths(std::make_shared<const CFolderFiles>(std::move(files))),
          m_root(std::move(root)) {}
    // Scans `folder` (see ScanFolder).
    static CFolderCollection Scan(const std::string& folder);

    int Mode() const override { return MODE_FOLDER; }
    const char* ModeTitle() const override { return "Folder"; }
    size_t Count() const override { return m_paths->Count(); }
    std::string Name(size_t item) const override { return m_paths->Path(item); }
    t_itemread Read(size_t item, std::vector<uint8_t>& bytes) override;
    void KeepSentBytes(size_t, const std::vector<uint8_t>&) override {}
    bool ItemsAreFiles() const override { return true; }
    std::string ListedPath(size_t item) const override;
    std::optional<uint64_t> Size(size_t item) const override;
    // Reads each file afresh by its path.
    std::unique_ptr<IListingReader> MakeListingReader() const override;

  private:
    // Never changed once found, so the listing reader shares them.
    std::shared_ptr<const CFolderFiles> m_paths;
    std::string m_root;
};
