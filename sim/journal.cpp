/*
 * Keeps one text buffer behind a mutex and, beside it, atomic counters that need no lock.
 * Formatted lines pass through write(), so a line and its newline go in under one lock hold.
 * Clearing the text and zeroing the call counts are separate steps; neither touches the
 * live-object count.
 */
#include "journal.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "krsim.h"

namespace krsim::journal {
namespace {

struct Journal {
    std::mutex lock;
    std::string text;
};

Journal& the_journal() {
    // Built on the first call, which C++ guards against racing threads.
    static Journal journal;
    return journal;
}

std::atomic<long> g_calls[KRSIM_CALL_COUNT];
std::atomic<long> g_live{0};

}  // namespace

void write(const std::string& line) {
    Journal& journal = the_journal();
    std::lock_guard<std::mutex> guard(journal.lock);
    journal.text += line;
    journal.text += '\n';
}

void writef(const char* format, ...) {
    // A longer line is cut to 511 characters plus the terminator; write() still adds the newline.
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    write(line);
}

std::string text() {
    Journal& journal = the_journal();
    std::lock_guard<std::mutex> guard(journal.lock);
    return journal.text;
}

void clear() {
    Journal& journal = the_journal();
    std::lock_guard<std::mutex> guard(journal.lock);
    journal.text.clear();
}

void count_call(int call) {
    if (call >= 0 && call < KRSIM_CALL_COUNT) g_calls[call].fetch_add(1, std::memory_order_relaxed);
}

long call_count(int call) {
    if (call < 0 || call >= KRSIM_CALL_COUNT) return 0;
    return g_calls[call].load(std::memory_order_relaxed);
}

void reset_counts() {
    // Zeroed one by one, so a concurrent count_call() may land before or after its slot's reset.
    for (auto& count : g_calls) count.store(0, std::memory_order_relaxed);
}

void object_created() { g_live.fetch_add(1); }
void object_destroyed() { g_live.fetch_sub(1); }
long live_objects() { return g_live.load(); }

}  // namespace krsim::journal
