// One probe of one device, shared by the host thread that waits for it and
// the probe thread that does it. A probe thread is never terminated: a host
// whose wait times out abandons the job instead, and the thread finishes on
// its own, dropping its late log lines and results.
//
// The job holds everything the thread works on (a private copy of the
// record, the driver's class id, its own driver slot), so the thread never
// reaches the instance or the process's open device. Nor does it run the
// host's log callback: its lines are queued in the job (bounded; a full
// queue holds the thread until the host has taken lines) and the host's
// thread hands them to the callback, in order, while it waits. Once the job
// is abandoned the thread queues nothing more and makes no call on its driver
// but the final Release. The job is reference-counted (host and thread) and
// freed by whichever lets go last.
//
// Bound: at most kMaxOutstandingProbes probe threads exist in the process at
// once, and at most one per driver class; a probe that would exceed either
// waits, within its own time-out, for an outstanding one to end.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdarg>
#include <deque>
#include <string>

#include "asio/asio.h"
#include "krasio.h"
#include "log/log_channel.h"

namespace krasio {

struct Instance;

const int kMaxOutstandingProbes = 4;
// Lines a probe thread may have queued before the host has taken them.
const std::size_t kMaxQueuedProbeLines = 256;

class ProbeJob {
public:
    // The record is copied; found tells whether the name matched an entry
    // (whose class id is clsid).
    ProbeJob(Instance& owner, const KRASIO_DEVICE_INFO_EX& info, bool found, const GUID& clsid);
    ProbeJob(const ProbeJob&) = delete;
    ProbeJob& operator=(const ProbeJob&) = delete;

    void add_ref();
    void release();

    // Thread side: queues a line for the host unless the job was abandoned.
    // Waits while the queue is full (until the host takes lines or gives up).
    void log(LogLevel level, const wchar_t* fmt, ...);

    // Host side: hands the queued lines to channel, in order, on the calling
    // thread.
    void deliver_lines(LogChannel& channel);
    // Signalled when the thread has queued a line.
    HANDLE line_event() const { return lineQueued_; }

    // Host side: after this returns, the thread queues no more lines and
    // makes no call on its driver but the final Release. Lines queued before
    // stay for deliver_lines.
    void abandon();
    // Thread side: the host gave up on the job; what is left of it is wasted
    // work (the driver is closed as soon as the thread sees this).
    bool abandoned() const { return abandonedFlag_.load(std::memory_order_acquire); }

    // Thread side: the last thing the thread does before it lets go.
    void finish();
    HANDLE done_event() const { return done_; }

    KRASIO_DEVICE_INFO_EX info;  // private copy: written by the thread only
    const bool found;
    const GUID clsid;
    std::atomic<IASIO*> driverSlot{nullptr};  // the probe's own slot for its host calls
    HMODULE module = nullptr;                  // this library, pinned for the thread

private:
    ~ProbeJob();

    struct Line {
        LogLevel level;
        std::wstring text;
    };
    bool abandoned_ = false;  // guarded by lock_
    std::atomic<bool> abandonedFlag_{false};
    std::deque<Line> lines_;  // guarded by lock_
    CRITICAL_SECTION lock_;
    HANDLE done_;        // manual reset: the thread has finished
    HANDLE lineQueued_;  // auto reset: a line was queued
    HANDLE taken_;       // auto reset: the host took lines, or gave up
    std::atomic<long> refs_{1};
};

// Milliseconds of a monotonic clock with a resolution finer than the
// system tick (which may be 16 ms), for the probe's time budget.
double probe_clock_ms();
// What is left of timeoutMs (INFINITE stays) since start (probe_clock_ms).
DWORD probe_time_left(DWORD timeoutMs, double start);

// Admission of a new probe thread under the bound. Waits (dispatching the
// apartment's messages) until neither an outstanding probe of the same class
// nor the cap stands in the way, then records job as outstanding (taking a
// reference for the registry). False when timeoutMs (INFINITE: no limit) ran
// out first.
bool admit_probe(ProbeJob& job, DWORD timeoutMs);
// Removes a job from the outstanding probes and drops the registry's reference.
void retire_probe(ProbeJob& job);
// Number of probe threads outstanding now (for tests and diagnostics).
int outstanding_probes();

}  // namespace krasio
