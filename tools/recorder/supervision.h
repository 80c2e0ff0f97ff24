// The main thread's watch over the device thread: every step of it is timed,
// and a driver call that does not return within its limit (or within a
// grace after a stop request) is reported and abandoned rather than waited
// for.
#pragma once

#include <windows.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "device_control.h"
#include "session.h"
#include "stop_signal.h"

namespace krrec {

// Waits until `reached` holds for the device thread (checked under its
// lock). Returns false, with `hungStep` set, when the device thread overran
// the time limit of its current step, or when a stop request (Ctrl+C, the
// stop file) came during the step and the step has not returned
// kStopGraceMs later.
// A stop request that arrives meanwhile is passed on to the device thread.
template <typename Reached>
bool await_device(DeviceControl& c, Reached reached, Hang& hungStep) {
    bool passedOn = false;
    std::unique_lock<std::mutex> guard(c.lock);
    for (;;) {
        if (reached()) return true;
        const DWORD now = GetTickCount();
        const bool overrun = c.stepLimitMs != 0 && now - c.stepStarted > c.stepLimitMs;
        // A step with a time limit of its own keeps it for a request made
        // before it began (a slow teardown still gets its --timeout); one
        // without is given up the grace after it began.
        if (overrun || stop_signal::stop_request_overdue(c.stepStarted + 1, kStopGraceMs, c.stepLimitMs == 0)) {
            hungStep = {c.step, !overrun};
            return false;
        }
        if (!passedOn && stop_signal::requested()) {
            c.stopRequested = true;
            c.changed.notify_all();
            passedOn = true;
        }
        c.changed.wait_for(guard, std::chrono::milliseconds(kPollMs));
    }
}

// Waits until the device thread reaches `wanted` (or a later stage) or
// fails; see await_device.
bool await_stage(DeviceControl& c, Stage wanted, Hang& hungStep);

// The device thread, joined when it ends and left alone (detached) when it
// is stuck in a driver call that does not return: then the objects it can
// still reach are kept alive by its own references, and the process ends
// without waiting for it.
class DeviceThread {
public:
    DeviceThread(std::shared_ptr<DeviceControl> control, const RecordOptions& options);
    ~DeviceThread();
    // Waits for the thread to end (its closing step timed as any other) and
    // joins it; false, with hungStep set, when it is stuck.
    bool finish(Hang& hungStep);
    void abandon();

private:
    std::shared_ptr<DeviceControl> control_;
    std::thread thread_;
};

}  // namespace krrec
