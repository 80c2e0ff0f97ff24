/*
 * Handles the exchange between a host thread and a probe thread, and the process-wide table that
 * limits outstanding probes. admit_probe puts a job in the table with a reference of its own, and
 * retire_probe takes both away. In between, log queues lines under the job's lock and
 * deliver_lines swaps them out in batches, each side waking the other through an event. abandon
 * uses the same lock and event to end the queueing, and finish sets the event that admit_probe
 * waits on.
 */
#include "discovery/probe_job.h"

#include <cstring>
#include <new>

#include "drivers/com_apartment.h"
#include "log/text.h"

namespace krasio {
namespace {

// The outstanding probe threads of the process. The lock is only ever held
// for a few instructions, never while waiting.
SRWLOCK registryLock = SRWLOCK_INIT;
// Guarded by registryLock; a non-null slot holds one reference to its job.
ProbeJob* outstanding[kMaxOutstandingProbes] = {};

// Jobs without a matched entry equal no other job, so only the cap holds them back.
bool same_class(const ProbeJob& a, const ProbeJob& b) {
    return a.found && b.found && std::memcmp(&a.clsid, &b.clsid, sizeof(GUID)) == 0;
}

}  // namespace

double probe_clock_ms() {
    LARGE_INTEGER frequency;
    LARGE_INTEGER now;
    if (!QueryPerformanceFrequency(&frequency) || !QueryPerformanceCounter(&now) || frequency.QuadPart <= 0) {
        return static_cast<double>(GetTickCount64());
    }
    return 1000.0 * static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The fraction is cut off: 500 ms with 120.5 spent leaves 379, and with 499.5 spent leaves 0,
// which admit_probe takes as timed out.
DWORD probe_time_left(DWORD timeoutMs, double start) {
    if (timeoutMs == INFINITE) return INFINITE;
    const double spent = probe_clock_ms() - start;
    if (spent <= 0) return timeoutMs;
    return spent >= timeoutMs ? 0 : static_cast<DWORD>(timeoutMs - spent);
}

ProbeJob::ProbeJob(Instance&, const KRASIO_DEVICE_INFO_EX& record, bool matched, const GUID& id)
    : info(record), found(matched), clsid(id) {
    InitializeCriticalSection(&lock_);
    // Manual reset, so one finish() wakes every waiter and later waits return at once.
    done_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    lineQueued_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    taken_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

ProbeJob::~ProbeJob() {
    if (done_ != nullptr) CloseHandle(done_);
    if (lineQueued_ != nullptr) CloseHandle(lineQueued_);
    if (taken_ != nullptr) CloseHandle(taken_);
    DeleteCriticalSection(&lock_);
}

void ProbeJob::add_ref() { refs_.fetch_add(1); }

void ProbeJob::release() {
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    if (refs_.fetch_sub(1) == 1) delete this;
}

void ProbeJob::log(LogLevel level, const wchar_t* fmt, ...) {
    if (abandoned()) return;
    // Formatted here, on the probe thread; the host's thread only delivers.
    std::va_list args;
    va_start(args, fmt);
    std::va_list measure;
    // Measuring uses up a va_list, so it works on a copy and args stays fresh for the second pass.
    va_copy(measure, args);
    const int n = format_message(nullptr, 0, fmt, measure);
    va_end(measure);
    Line line{level, std::wstring()};
    bool made = n >= 0;
    if (made) {
        try {
            line.text.resize(static_cast<std::size_t>(n) + 1);
            format_message(&line.text[0], line.text.size(), fmt, args);
        } catch (...) {
            made = false;  // no memory for the line: dropped
        }
    }
    va_end(args);
    if (!made) return;

    for (;;) {
        EnterCriticalSection(&lock_);
        // Checked again under the lock, since the host may have abandoned the job during
        // formatting or the wait for room.
        if (abandoned_) {
            LeaveCriticalSection(&lock_);
            return;
        }
        if (lines_.size() < kMaxQueuedProbeLines) {
            bool queued = true;
            try {
                lines_.push_back(std::move(line));
            } catch (...) {
                queued = false;
            }
            LeaveCriticalSection(&lock_);
            if (queued && lineQueued_ != nullptr) SetEvent(lineQueued_);
            return;
        }
        LeaveCriticalSection(&lock_);
        // Full: the host takes lines while it waits, or gives up.
        if (taken_ == nullptr || wait_pumping(1, &taken_, INFINITE) == WAIT_FAILED) Sleep(1);
    }
}

void ProbeJob::deliver_lines(LogChannel& channel) {
    for (;;) {
        std::deque<Line> batch;
        EnterCriticalSection(&lock_);
        // Swapping keeps the lock short: the channel runs without it, and the thread can queue
        // more meanwhile. The loop ends on an empty batch, so those lines are delivered too.
        batch.swap(lines_);
        LeaveCriticalSection(&lock_);
        if (taken_ != nullptr) SetEvent(taken_);
        if (batch.empty()) return;
        for (const Line& line : batch) channel.deliver(line.level, line.text.c_str());
    }
}

void ProbeJob::abandon() {
    EnterCriticalSection(&lock_);
    // Set under the lock that log holds while it queues, so no line can slip in after abandon
    // returns.
    abandoned_ = true;
    abandonedFlag_.store(true, std::memory_order_release);
    LeaveCriticalSection(&lock_);
    if (taken_ != nullptr) SetEvent(taken_);  // a thread waiting for room drops its line
}

void ProbeJob::finish() {
    if (done_ != nullptr) SetEvent(done_);
}

bool admit_probe(ProbeJob& job, DWORD timeoutMs) {
    const double start = probe_clock_ms();
    for (;;) {
        ProbeJob* blockers[kMaxOutstandingProbes];
        HANDLE events[kMaxOutstandingProbes];
        DWORD count = 0;
        AcquireSRWLockExclusive(&registryLock);
        int freeSlot = -1;
        for (int i = 0; i < kMaxOutstandingProbes; ++i) {
            if (outstanding[i] == nullptr) {
                if (freeSlot < 0) freeSlot = i;
            } else if (same_class(*outstanding[i], job)) {
                blockers[count++] = outstanding[i];
            }
        }
        if (count == 0 && freeSlot >= 0) {
            job.add_ref();
            outstanding[freeSlot] = &job;
            ReleaseSRWLockExclusive(&registryLock);
            return true;
        }
        if (count == 0) {
            // At the cap: any outstanding probe that ends makes room.
            for (int i = 0; i < kMaxOutstandingProbes; ++i) blockers[count++] = outstanding[i];
        }
        // The references keep the jobs and their event handles alive once the lock is released, as
        // retire_probe may drop the table's reference during the wait.
        for (DWORD i = 0; i < count; ++i) {
            blockers[i]->add_ref();
            events[i] = blockers[i]->done_event();
        }
        ReleaseSRWLockExclusive(&registryLock);

        const DWORD left = probe_time_left(timeoutMs, start);
        const DWORD r = left == 0 ? WAIT_TIMEOUT : wait_pumping(count, events, left);
        for (DWORD i = 0; i < count; ++i) blockers[i]->release();
        // A wake-up admits nothing by itself: the table is scanned again, because another waiter
        // may have taken the place first.
        if (r == WAIT_TIMEOUT || r == WAIT_FAILED) return false;
    }
}

// Call once per successful admit_probe: the reference is dropped even if no slot held the job.
void retire_probe(ProbeJob& job) {
    AcquireSRWLockExclusive(&registryLock);
    for (ProbeJob*& slot : outstanding) {
        if (slot == &job) slot = nullptr;
    }
    ReleaseSRWLockExclusive(&registryLock);
    job.release();
}

int outstanding_probes() {
    AcquireSRWLockExclusive(&registryLock);
    int n = 0;
    for (ProbeJob* slot : outstanding) n += slot != nullptr ? 1 : 0;
    ReleaseSRWLockExclusive(&registryLock);
    return n;
}

}  // namespace krasio
