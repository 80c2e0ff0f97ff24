// The heap behind the capture path's working blocks, as a replaceable seam so
// tests can make allocation fail.
#pragma once

#include <cstddef>

namespace krasio {

struct BlockAllocator {
    void* (*allocate)(std::size_t bytes);  // null when out of memory
    void (*release)(void* block);          // accepts null
};

// The allocator in use; starts as std::malloc/std::free.
BlockAllocator& block_allocator();

}  // namespace krasio
