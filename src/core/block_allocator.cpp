/*
 * Hands out one process-wide pair of heap functions by mutable reference, so swapping a pointer
 * affects later callers too.
 */
#include "core/block_allocator.h"

#include <cstdlib>

namespace krasio {
namespace {

void* heap_allocate(std::size_t bytes) { return std::malloc(bytes); }
void heap_release(void* block) { std::free(block); }

}  // namespace

BlockAllocator& block_allocator() {
    static BlockAllocator allocator = {heap_allocate, heap_release};
    return allocator;
}

}  // namespace krasio
