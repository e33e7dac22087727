#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Memory for many small buffers that live and die together, such as the members of an open RAR
// archive. It is taken from the system in large blocks that the kernel may back with huge pages,
// so filling thousands of members does not pay a page fault for every 4 KB.
class CByteArena {
  public:
    CByteArena() = default;
    ~CByteArena();
    CByteArena(const CByteArena&) = delete;
    CByteArena& operator=(const CByteArena&) = delete;

    // `count` bytes that stay valid until Clear() or destruction; nullptr when out of memory.
    uint8_t* Allocate(size_t count);
    // Gives every block back to the system.
    void Clear();

  private:
    struct Block {
        uint8_t* base;
        size_t size;
        size_t used;
    };
    std::vector<Block> m_blocks;
};
