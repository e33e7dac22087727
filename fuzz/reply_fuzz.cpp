// The scan of received bytes: splitting them into SysEx messages, and finding the WHO_AM_I
// answer in each message and in the whole run of bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "sysex/Sysex.h"

namespace {

// The answer must be the first F0 00 01 74 xx 64 that has ten bytes from its F0.
void CheckReplyScan(const uint8_t* bytes, size_t count) {
    const auto reply = FindReply(bytes, count);
    const uint8_t* first = bytes + count;
    for (size_t p = 0; p + 10 <= count; ++p) {
        if (bytes[p] == SYSEX_START && bytes[p + 1] == FRACTAL_ID[0] &&
            bytes[p + 2] == FRACTAL_ID[1] && bytes[p + 3] == FRACTAL_ID[2] &&
            bytes[p + 5] == FN_REPLY) {
            first = bytes + p;
            break;
        }
    }
    if (first == bytes + count) {
        fuzz::Require(!reply.has_value(), "an answer was found where there is none");
        return;
    }
    fuzz::Require(reply.has_value(), "the answer was missed");
    fuzz::Require(std::equal(reply->bytes, reply->bytes + 10, first),
                  "the answer found is not the first one in the bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckReplyScan(data, size);

    // The runs cover the bytes in order, without gap or overlap; each ends with its F7, or
    // just before the next F0, or at the end of the bytes.
    size_t expected = 0;
    for (const auto& [offset, length] : SplitSysexMessages(data, size)) {
        fuzz::Require(offset == expected && length > 0, "the runs do not cover the bytes");
        fuzz::Require(offset + length <= size, "a run passes the end of the bytes");
        const size_t end = offset + length;
        fuzz::Require(data[end - 1] == SYSEX_END || end == size || data[end] == SYSEX_START,
                      "a run ends in the middle of a message");
        for (size_t i = offset + 1; i + 1 < end; ++i)
            fuzz::Require(data[i] != SYSEX_END && data[i] != SYSEX_START,
                          "a run holds another message's frame byte");
        CheckReplyScan(data + offset, length);
        expected = end;
    }
    fuzz::Require(expected == size, "the runs stop before the end of the bytes");
    return 0;
}
