#include "ZipArchive.h"

// Placeholder until the libzip reader lands.
struct CZipArchive::Impl {
    std::string path;
};

CZipArchive::CZipArchive() : m_impl(std::make_unique<Impl>()) {}
CZipArchive::~CZipArchive() = default;
bool CZipArchive::Open(const std::string&, std::string& error) {
    error = "ZIP archives are not supported yet";
    return false;
}
void CZipArchive::Close() {}
bool CZipArchive::IsOpen() const { return false; }
const std::string& CZipArchive::Path() const { return m_impl->path; }
std::vector<uint64_t> CZipArchive::FindMembers(const std::string&) const { return {}; }
std::string CZipArchive::MemberName(uint64_t) const { return {}; }
CZipArchive::ReadResult CZipArchive::ReadMember(uint64_t, std::vector<uint8_t>&, std::string&,
                                                std::string&) const {
    return ReadResult::CannotOpen;
}
bool WildcardMatch(const std::string&, const std::string&) { return false; }
