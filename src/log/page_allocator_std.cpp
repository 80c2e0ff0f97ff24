// The log buffer's allocator for builds without the system page allocator
// (the native thread-checking tests): zero-filled heap blocks.
#include "log/page_allocator.h"

#include <cstdlib>

namespace krasio {
namespace {

void* heap_allocate(std::size_t bytes) { return std::calloc(1, bytes); }

void heap_release(void* block) { std::free(block); }

}  // namespace

PageAllocator& page_allocator() {
    static PageAllocator allocator = {heap_allocate, heap_release};
    return allocator;
}

}  // namespace krasio
