#include "process_end.h"

#include <windows.h>

#include <atomic>

namespace krrec {
namespace {

std::atomic<bool> leftBehind{false};

}  // namespace

void mark_thread_left_behind() { leftBehind.store(true); }

int end_process(int code) {
    if (leftBehind.load()) {
        // Every file is closed and every message written (WriteFile, no
        // buffering) by now.
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    }
    return code;
}

}  // namespace krrec
