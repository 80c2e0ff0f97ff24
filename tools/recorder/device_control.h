// What the main thread and the device thread of a recording share: the
// device thread's stage and current step (each step timed, so that a driver
// call that hangs is seen), what it set up, the driver's requests while
// recording and what came of them, and the main thread's stop request.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capture_sink.h"
#include "exit_codes.h"
#include "stream_setup.h"

namespace krrec {

enum class Stage { SettingUp, Configured, Running, Stopped, Done, Failed };

// How often the threads of a recording look at each other's state.
constexpr DWORD kPollMs = 50;

// After Ctrl+C (or another console event) a driver step has this long to
// return before the program gives up on it and ends.
constexpr DWORD kStopGraceMs = 2000;

// A step the device thread did not return from, and whether it was given up
// because of a stop request (rather than its time limit).
struct Hang {
    std::string step;
    bool afterStop = false;
};

// Shared by the main thread and the device thread. The device thread may be
// abandoned inside a hung driver call, so it holds its own reference.
struct DeviceControl {
    std::mutex lock;
    std::condition_variable changed;

    // Written by the device thread.
    Stage stage = Stage::SettingUp;
    std::string step = "reading the device list";  // what it is doing now
    DWORD stepStarted = GetTickCount();
    DWORD stepLimitMs = 0;  // 0: not timed
    int exitCode = kExitOk;
    std::string error;
    std::string deviceName;
    unsigned rate = 0;
    unsigned channels = 0;
    StreamChoice stream;  // the inputs, their format, and how they were set up
    long blockFrames = 0;
    std::unique_ptr<CaptureSink> sink;
    bool finished = false;      // the library instance is gone; the thread is ending
    // While running: driver requests and what came of them.
    bool resetting = false;     // stopping, reloading and restarting after a reset request
    bool endedRunning = false;  // the recording ended on the device's side (exitCode, error)
    unsigned resets = 0;        // resets done, the recording resumed after each
    std::uint64_t gapFrames = 0;  // frames' worth of time without capture during them
    std::vector<std::string> notes;  // requests worth telling the user, for the main thread to print

    // Written by the main thread.
    bool writerReady = false;
    bool stopRequested = false;

    void set_step(const std::string& what, DWORD limitMs) {
        std::lock_guard<std::mutex> guard(lock);
        step = what;
        stepStarted = GetTickCount();
        stepLimitMs = limitMs;
    }
    void set_stage(Stage next) {
        {
            std::lock_guard<std::mutex> guard(lock);
            stage = next;
            stepLimitMs = 0;
        }
        changed.notify_all();
    }
    // Device thread: the set-up failed (exitCode, error).
    void fail(int code, const std::string& text) { end(code, text, Stage::Failed, false); }
    // Device thread, between steps: whether the main thread asked it to
    // stop; then it gives up before the start.
    bool stop_before_start() {
        std::lock_guard<std::mutex> guard(lock);
        return stopRequested;
    }
    // Device thread: a message for the user, printed by the main thread.
    void note(const std::string& text) {
        std::lock_guard<std::mutex> guard(lock);
        notes.push_back(text);
    }
    // Device thread: the recording ended on the device's side while running.
    void end_running(int code, const std::string& text) { end(code, text, Stage::Stopped, true); }
    void request_stop() {
        {
            std::lock_guard<std::mutex> guard(lock);
            stopRequested = true;
        }
        changed.notify_all();
    }

private:
    void end(int code, const std::string& text, Stage next, bool whileRunning) {
        {
            std::lock_guard<std::mutex> guard(lock);
            exitCode = code;
            error = text;
            if (whileRunning) {
                endedRunning = true;
                resetting = false;
            }
            stage = next;
            stepLimitMs = 0;
        }
        changed.notify_all();
    }
};

}  // namespace krrec
