#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32 of ZIP, RAR and PNG (zlib's crc32), of `size` bytes. On processors with carry-less
// multiplication (PCLMULQDQ) long runs are folded 64 bytes at a time, several times faster than
// zlib's tables, which take the rest.
uint32_t Crc32(const uint8_t* data, size_t size);
