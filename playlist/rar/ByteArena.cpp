/*
 * Hands out pieces from the unused end of the newest block and maps another block when a piece
 * does not fit. Pieces are never freed singly: Clear unmaps all blocks at once, which ends every
 * pointer given out.
 */
#include "ByteArena.h"

#include <sys/mman.h>

#include <cstdint>

namespace {

constexpr size_t HUGE_PAGE = size_t{2} << 20;
constexpr size_t BLOCK_SIZE = size_t{8} << 20;

size_t RoundUp(size_t value, size_t unit) {
    return (value + unit - 1) / unit * unit;
}

}  // namespace

CByteArena::~CByteArena() {
    Clear();
}

void CByteArena::Clear() {
    for (const Block& block : m_blocks)
        munmap(block.base, block.size);
    m_blocks.clear();
}

uint8_t* CByteArena::Allocate(size_t count) {
    // An empty request still takes a byte, so null can only mean that memory ran out.
    if (count == 0)
        count = 1;
    if (!m_blocks.empty()) {
        Block& last = m_blocks.back();
        if (last.size - last.used >= count) {
            uint8_t* bytes = last.base + last.used;
            last.used += count;
            return bytes;
        }
    }
    // A new block, aligned on a huge page so the kernel can use huge pages for all of it.
    const size_t size = RoundUp(count > BLOCK_SIZE ? count : BLOCK_SIZE, HUGE_PAGE);
    // The extra 2 MB leave room to align: a mapping at 3 MB gives a base at 4 MB, with 1 MB cut
    // off in front and 1 MB behind.
    void* mapped =
        mmap(nullptr, size + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    auto* raw = static_cast<uint8_t*>(mapped);
    const auto address = reinterpret_cast<uintptr_t>(raw);
    auto* base = reinterpret_cast<uint8_t*>(RoundUp(address, HUGE_PAGE));
    const size_t head = static_cast<size_t>(base - raw);
    if (head > 0)
        munmap(raw, head);
    const size_t tail = HUGE_PAGE - head;
    if (tail > 0)
        munmap(base + size, tail);
    madvise(base, size, MADV_HUGEPAGE);  // a hint: without huge pages the block still works
    m_blocks.push_back({base, size, count});
    return base;
}
