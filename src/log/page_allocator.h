// The system page allocator behind the log buffer, as a replaceable seam so
// tests can make allocation fail.
#pragma once

#include <cstddef>

namespace krasio {

struct PageAllocator {
    void* (*allocate)(std::size_t bytes);  // committed read/write pages, or null
    void (*release)(void* block);
};

// The allocator in use; starts as VirtualAlloc/VirtualFree.
PageAllocator& page_allocator();

}  // namespace krasio
