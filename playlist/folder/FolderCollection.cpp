/*
 * Presents the files of one folder scan as collection items, holding only their paths and going to
 * disk for sizes and contents. Scan fills the path list once, and an item's number is its place in
 * that list. A file changed after the scan is therefore read as it is now, and one deleted since
 * then fails. Listing readers share ownership of the path list, so they can outlive the
 * collection.
 */
#include "FolderCollection.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "FolderScan.h"
#include "common/RegularFile.h"
#include "sender/SyxSender.h"

CFolderCollection CFolderCollection::Scan(const std::string& folder) {
    return CFolderCollection(ScanFolderFiles(folder), folder);
}

std::string CFolderCollection::ListedPath(size_t item) const {
    const std::string path = m_paths->Path(item);
    if (m_root.empty())
        return path;
    // The slash keeps a root of "/a/b" from matching "/a/bc/x.syx", while "/a/b/c/x.syx" becomes
    // "c/x.syx". A path outside the root is returned whole.
    const std::string prefix = m_root.ends_with('/') ? m_root : m_root + "/";
    return path.starts_with(prefix) ? path.substr(prefix.size()) : path;
}

std::optional<uint64_t> CFolderCollection::Size(size_t item) const {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(m_paths->Path(item), error);
    if (error)
        return std::nullopt;
    return static_cast<uint64_t>(size);
}

namespace {

// Reads at most `limit` bytes from the start of the regular file at `path`, and its size.
bool ReadFileStart(const std::string& path, size_t limit, std::vector<uint8_t>& bytes,
                   uint64_t& size) {
    bytes.clear();
    RegularFileError ignored = RegularFileError::None;
    const CRegularFile file = OpenRegularFile(path, ignored);
    if (!file.IsOpen())
        return false;
    size = file.Size();
    try {
        // With a limit of 512, a file of 5,000 bytes gets a 512-byte buffer while `size` stays
        // 5,000. A failed allocation ends as false, not as an exception.
        bytes.resize(static_cast<size_t>(std::min<uint64_t>(size, limit)));
    } catch (const std::exception&) {
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        // A read may return fewer bytes than asked for, so the loop goes on from `done`.
        const ssize_t got = ::read(file.Fd(), bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;  // an error, or the file shrank meanwhile: what was read is what there is
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    // An empty file counts as read; one that reported a size but gave no bytes does not.
    return done > 0 || size == 0;
}

class CFolderListingReader : public IListingReader {
  public:
    explicit CFolderListingReader(std::shared_ptr<const CFolderFiles> paths)
        : m_paths(std::move(paths)) {}
    bool ReadForListing(size_t item, size_t limit, std::vector<uint8_t>& bytes,
                        uint64_t& size) override {
        return item < m_paths->Count() && ReadFileStart(m_paths->Path(item), limit, bytes, size);
    }

  private:
    std::shared_ptr<const CFolderFiles> m_paths;
};

}  // namespace

std::unique_ptr<IListingReader> CFolderCollection::MakeListingReader() const {
    return std::make_unique<CFolderListingReader>(m_paths);
}

t_itemread CFolderCollection::Read(size_t item, std::vector<uint8_t>& bytes) {
    if (!ReadWholeFile(m_paths->Path(item), bytes))
        return {t_itemread::Unreadable, {}};
    return {t_itemread::Ready, {}};
}
