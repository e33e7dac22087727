#include "ZipCollection.h"

#include "common/FileWriter.h"

bool CZipCollection::Open(const std::string& path, std::string& error) {
    m_members.clear();
    if (!m_zip.Open(path, error))
        return false;
    m_members = m_zip.FindMembers("*.syx");
    return true;
}

std::string CZipCollection::Name(size_t item) const {
    return m_zip.MemberName(m_members[item]);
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
        if (error.empty())
            error = "Cannot read " + Name(item);
        return false;
    }
    return WriteFileInto(folder, MemberFileName(name), bytes.data(), bytes.size(), error);
}
