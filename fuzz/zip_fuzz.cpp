// The ZIP reader: opening an archive, listing its members and decompressing them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "zip/ZipArchive.h"

namespace {

// Small enough to keep every run quick; the refusal of larger members is the same code.
constexpr uint64_t kMemberLimit = 1 << 20;
constexpr size_t kMembersRead = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::InputFile file(".zip");
    const std::string& path = file.Write(data, size);

    CZipArchive archive;
    archive.SetMemberSizeLimit(kMemberLimit);
    std::string error;
    if (!archive.Open(path, error))
        return 0;
    const std::vector<uint64_t> syx = archive.FindMembers("*.syx");
    const std::vector<uint64_t> all = archive.FindMembers("*");
    fuzz::Require(syx.size() <= all.size(), "more .syx members than members");
    size_t read = 0;
    for (uint64_t index : all) {
        if (read++ == kMembersRead)
            break;
        std::vector<uint8_t> bytes;
        std::string name;
        const auto result = archive.ReadMember(index, bytes, name, error);
        if (result == CZipArchive::ReadResult::Ok) {
            fuzz::Require(bytes.size() <= kMemberLimit, "a member passed the size limit");
            fuzz::Require(name == archive.MemberName(index), "a member changed its name");
        }
    }
    fuzz::Require(archive.MemberName(UINT64_MAX).empty(), "a member past the end has a name");
    return 0;
}
