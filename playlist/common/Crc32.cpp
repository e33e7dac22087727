#include "Crc32.h"

#include <zlib.h>

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// zlib's crc32 over any length, in pieces its length type holds.
uint32_t TableCrc32(uint32_t crc, const uint8_t* data, size_t size) {
    uLong value = crc;
    while (size > 0) {
        const uInt piece = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
        value = crc32(value, data, piece);
        data += piece;
        size -= piece;
    }
    return static_cast<uint32_t>(value);
}

#if defined(__x86_64__)

#define TONEFERRY_FOLDING __attribute__((target("pclmul,sse4.1")))

TONEFERRY_FOLDING inline __m128i Load(const uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// One 128-bit lane folded forward by the distance `k` stands for, then `next` added.
TONEFERRY_FOLDING inline __m128i Fold(__m128i lane, __m128i k, __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(lane, k, 0x00);
    const __m128i high = _mm_clmulepi64_si128(lane, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// Folding with carry-less multiplication, after Gopal et al., "Fast CRC Computation for Generic
// Polynomials Using PCLMULQDQ Instruction" (Intel, 2009), in the bit-reflected domain of this
// CRC's polynomial 0x04C11DB7. `crc` is the register as it stands (not inverted); `size` is a
// multiple of 16, at least 64.
TONEFERRY_FOLDING uint32_t FoldedCrc32(uint32_t crc, const uint8_t* data, size_t size) {
    // x^(4*128+32) and x^(4*128-32) mod P, then x^(128+32) and x^(128-32), x^64, and the
    // polynomial with its Barrett constant, each bit-reflected.
    alignas(16) static const uint64_t kFold4[2] = {0x0154442BD4, 0x01C6E41596};
    alignas(16) static const uint64_t kFold1[2] = {0x01751997D0, 0x00CCAA009E};
    alignas(16) static const uint64_t kFold64[2] = {0x0163CD6124, 0x0000000000};
    alignas(16) static const uint64_t kBarrett[2] = {0x01DB710641, 0x01F7011641};
    __m128i x1 = _mm_xor_si128(Load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = Load(data + 16);
    __m128i x3 = Load(data + 32);
    __m128i x4 = Load(data + 48);
    data += 64;
    size -= 64;

    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold4));
    for (; size >= 64; data += 64, size -= 64) {
        x1 = Fold(x1, k, Load(data));
        x2 = Fold(x2, k, Load(data + 16));
        x3 = Fold(x3, k, Load(data + 32));
        x4 = Fold(x4, k, Load(data + 48));
    }

    k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold1));
    x1 = Fold(x1, k, x2);
    x1 = Fold(x1, k, x3);
    x1 = Fold(x1, k, x4);
    for (; size >= 16; data += 16, size -= 16)
        x1 = Fold(x1, k, Load(data));

    // 128 bits to 64, then 64 to 32 with Barrett's reduction.
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    __m128i x = _mm_clmulepi64_si128(x1, k, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x);

    k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kFold64));
    x = _mm_srli_si128(x1, 4);
    x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x00);
    x1 = _mm_xor_si128(x1, x);

    k = _mm_load_si128(reinterpret_cast<const __m128i*>(kBarrett));
    x = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x10);
    x = _mm_clmulepi64_si128(_mm_and_si128(x, low32), k, 0x00);
    x1 = _mm_xor_si128(x1, x);
    return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

#undef TONEFERRY_FOLDING

bool CanFold() {
    static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return can;
}

#endif

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0;
#if defined(__x86_64__)
    if (size >= 64 && CanFold()) {
        const size_t folded = size & ~size_t{15};
        crc = ~FoldedCrc32(~crc, data, folded);
        data += folded;
        size -= folded;
    }
#endif
    return TableCrc32(crc, data, size);
}
