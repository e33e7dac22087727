// The RAR reader: opening an archive, walking its RAR 5 or RAR 4 headers, and extracting or
// skipping its members. The outside decoder of solid RAR 4 archives is not run here: a solid
// archive's members that depend on the ones before them are refused as without it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "rar/RarReader.h"

namespace {

constexpr size_t kMaxMembers = 64;
constexpr size_t kMaxMemberSize = 64 * 1024 * 1024;

// Walks the archive once, extracting every member (or skipping every one).
void Walk(const std::string& path, bool extract) {
    auto reader = MakeRarReaderWith(nullptr);
    if (!reader->Open(path))
        return;
    std::string name;
    for (size_t count = 0; count < kMaxMembers && reader->ReadHeader(name); ++count) {
        if (!extract) {
            reader->Skip();
            continue;
        }
        std::vector<uint8_t> bytes;
        if (reader->Extract(bytes)) {
            fuzz::Require(bytes.size() <= kMaxMemberSize, "a member passed the size limit");
        } else {
            const std::string why = reader->ExtractError();
            fuzz::Require(why == TEXT_RAR_CRC_ERROR || why == TEXT_RAR_MEMBER_TOO_LARGE ||
                              why == TEXT_RAR_ENCRYPTED || why == TEXT_RAR_SPLIT ||
                              why == TEXT_RAR_DAMAGED || why == TEXT_RAR_NEEDS_DECODER,
                          "a refusal without a known reason");
        }
    }
    reader->Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::InputFile file(".rar");
    const std::string& path = file.Write(data, size);
    Walk(path, true);
    Walk(path, false);
    return 0;
}
