/*
 * Presents the matching members of an archive as numbered items. Open fills m_members with
 * central-directory indexes, and Name, Read and WriteItem turn an item number into such an index
 * before asking m_zip, so they need an item below Count(). Listing goes through a separate reader
 * that holds its own copy of the indexes.
 */
#include "ZipCollection.h"

#include "common/FileWriter.h"

bool CZipCollection::Open(const std::string& path, std::string& error) {
    // Emptied before the attempt, so a failed open leaves Count() at 0 instead of indexes that
    // belonged to the previous archive.
    m_members.clear();
    if (!m_zip.Open(path, error))
        return false;
    m_members = m_zip.FindMembers("*.syx");
    return true;
}

std::string CZipCollection::Name(size_t item) const {
    return m_zip.MemberName(m_members[item]);
}

namespace {

// libzip handles are not to be shared between threads: this reader has an archive of its own,
// opened on its first read from the very file the collection reads, even if the archive's path
// names another file by then.
class CZipListingReader : public IListingReader {
  public:
    CZipListingReader(CRegularFile file, std::vector<uint64_t> members)
        : m_file(std::move(file)), m_members(std::move(members)) {}
    bool ReadForListing(size_t item, size_t limit, std::vector<uint8_t>& bytes,
                        uint64_t& size) override {
        // The range test comes first, so an item out of range does not use up the single attempt
        // to open.
        return item < m_members.size() && OpenOnce() &&
               m_zip.ReadMemberStart(m_members[item], limit, bytes, size);
    }

  private:
    bool OpenOnce() {
        if (!m_tried) {
            // Set before the attempt, so a failure is remembered too: later reads return false
            // without trying again, and m_file is no longer needed either way.
            m_tried = true;
            std::string error;
            m_open = m_zip.Open(m_file, error);
            m_file.Close();
        }
        return m_open;
    }

    CRegularFile m_file;
    std::vector<uint64_t> m_members;
    CZipArchive m_zip;
    bool m_tried = false;
    bool m_open = false;
};

}  // namespace

std::unique_ptr<IListingReader> CZipCollection::MakeListingReader() const {
    return std::make_unique<CZipListingReader>(m_zip.File(), m_members);
}

t_itemread CZipCollection::Read(size_t item, std::vector<uint8_t>& bytes) {
    std::string name;
    std::string error;
    switch (m_zip.ReadMember(m_members[item], bytes, name, error)) {
        case CZipArchive::ReadResult::Ok:
            return {t_itemread::Ready, {}};
        case CZipArchive::ReadResult::Error:
            return {t_itemread::Failed, error};
        case CZipArchive::ReadResult::CannotOpen:
        case CZipArchive::ReadResult::CannotDescribe:
            break;
    }
    return {t_itemread::Skipped, {}};
}

bool CZipCollection::WriteItem(size_t item, const std::string& folder, std::string& error) {
    std::vector<uint8_t> bytes;
    std::string name;
    if (m_zip.ReadMember(m_members[item], bytes, name, error) != CZipArchive::ReadResult::Ok) {
        // An error result brings its own description; the other failures have nothing to report,
        // so the member's name stands in.
        if (error.empty())
            error = "Cannot read " + Name(item);
        return false;
    }
    return WriteFileInto(folder, MemberFileName(name), bytes.data(), bytes.size(), error);
}
