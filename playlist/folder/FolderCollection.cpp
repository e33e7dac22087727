#include "FolderCollection.h"

#include <filesystem>

#include "FolderScan.h"
#include "sender/SyxSender.h"

CFolderCollection CFolderCollection::Scan(const std::string& folder) {
    std::vector<std::string> paths;
    ScanFolder(folder, paths);
    return CFolderCollection(std::move(paths), folder);
}

std::string CFolderCollection::ListedPath(size_t item) const {
    const std::string& path = (*m_paths)[item];
    if (m_root.empty())
        return path;
    const std::string prefix = m_root.ends_with('/') ? m_root : m_root + "/";
    return path.starts_with(prefix) ? path.substr(prefix.size()) : path;
}

std::optional<uint64_t> CFolderCollection::Size(size_t item) const {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size((*m_paths)[item], error);
    if (error)
        return std::nullopt;
    return static_cast<uint64_t>(size);
}

namespace {

class CFolderListingReader : public IListingReader {
  public:
    explicit CFolderListingReader(std::shared_ptr<const std::vector<std::string>> paths)
        : m_paths(std::move(paths)) {}
    bool ReadForListing(size_t item, std::vector<uint8_t>& bytes) override {
        return item < m_paths->size() && ReadWholeFile((*m_paths)[item], bytes);
    }

  private:
    std::shared_ptr<const std::vector<std::string>> m_paths;
};

}  // namespace

std::unique_ptr<IListingReader> CFolderCollection::MakeListingReader() const {
    return std::make_unique<CFolderListingReader>(m_paths);
}

t_itemread CFolderCollection::Read(size_t item, std::vector<uint8_t>& bytes) {
    if (!ReadWholeFile((*m_paths)[item], bytes))
        return {t_itemread::Unreadable, {}};
    return {t_itemread::Ready, {}};
}
