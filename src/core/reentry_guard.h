// Members called from inside a buffer switch (from the client's data callback
// or its log callback on the driver's thread) would wait for the very switch
// they run in: stopping, disposing or releasing the driver joins its thread.
// They refuse instead. The switch marks its thread in a few process-wide
// atomic slots (no allocation, no lock: thread-local storage of the C++
// runtime may allocate on first use); members compare the calling thread.
#pragma once

#include <windows.h>

#include <atomic>

namespace krasio {

struct Instance;

// Marks the calling thread as inside a switch for the scope's lifetime.
class SwitchScope {
public:
    SwitchScope();
    ~SwitchScope();
    SwitchScope(const SwitchScope&) = delete;
    SwitchScope& operator=(const SwitchScope&) = delete;

private:
    int slot_;
};

// True when the calling thread is inside a buffer switch.
bool in_data_callback();

// When called inside a switch: logs the Error "<member> <exitText>, called
// from the data callback" (never waiting for the log channel) and returns
// true; the member then returns its failure result at once.
bool refuse_in_data_callback(Instance& self, const wchar_t* member, const wchar_t* exitText);

}  // namespace krasio
