#pragma once

#include <string>
#include <vector>

#include "document/Collection.h"

// A folder tree: every .syx file below the folder, each read afresh from disk when it is sent.
class CFolderCollection : public ICollection {
  public:
    explicit CFolderCollection(std::vector<std::string> paths) : m_paths(std::move(paths)) {}
    // Scans `folder` (see ScanFolder).
    static CFolderCollection Scan(const std::string& folder);

    int Mode() const override { return MODE_FOLDER; }
    const char* ModeTitle() const override { return "Folder"; }
    size_t Count() const override { return m_paths.size(); }
    std::string Name(size_t item) const override { return m_paths[item]; }
    t_itemread Read(size_t item, std::vector<uint8_t>& bytes) override;
    void KeepSentBytes(size_t, const std::vector<uint8_t>&) override {}
    bool WriteItem(size_t item, const std::string& folder, std::string& error) override;
    bool ItemsAreFiles() const override { return true; }

  private:
    std::vector<std::string> m_paths;
};
