/*
 * Starts the device thread and ends the main thread's tie to it by joining or detaching.
 */
#include "supervision.h"

#include "device_thread.h"
#include "process_end.h"

namespace krrec {

bool await_stage(DeviceControl& c, Stage wanted, Hang& hungStep) {
    // Failure or an ended thread also ends the wait, so true does not prove that the stage was
    // reached. The comparison relies on the stages being numbered in order.
    return await_device(
        c, [&c, wanted] { return c.stage == Stage::Failed || c.finished || static_cast<int>(c.stage) >= static_cast<int>(wanted); },
        hungStep);
}

DeviceThread::DeviceThread(std::shared_ptr<DeviceControl> control, const RecordOptions& options)
    : control_(control), thread_(device_thread, control, options) {}

DeviceThread::~DeviceThread() {
    // Destroying a joinable std::thread would terminate the process.
    if (thread_.joinable()) thread_.detach();
}

// Either outcome leaves the thread unjoinable, so a later call returns true at once, even after a
// time-out.
bool DeviceThread::finish(Hang& hungStep) {
    if (!thread_.joinable()) return true;
    DeviceControl& c = *control_;
    if (!await_device(c, [&c] { return c.finished; }, hungStep)) {
        thread_.detach();
        mark_thread_left_behind();
        return false;
    }
    thread_.join();
    return true;
}

void DeviceThread::abandon() {
    if (!thread_.joinable()) return;
    thread_.detach();
    mark_thread_left_behind();
}

}  // namespace krrec
