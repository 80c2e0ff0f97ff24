/*
 * Supplies log buffers from VirtualAlloc through one process-wide pair of function pointers,
 * returned by reference so that a caller can replace them.
 */
#include "log/page_allocator.h"

#include <windows.h>

namespace krasio {
namespace {

void* system_allocate(std::size_t bytes) {
    return VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void system_release(void* block) {
    if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace

PageAllocator& page_allocator() {
    static PageAllocator allocator = {system_allocate, system_release};
    return allocator;
}

}  // namespace krasio
