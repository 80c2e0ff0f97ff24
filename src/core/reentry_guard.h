// Members called from inside a buffer switch (from the client's data callback
// or its log callback on the driver's thread) would wait for the very switch
// they run in: stopping, disposing or releasing the driver joins its thread.
// They refuse instead. The switch marks its thread for its duration in a
// thread-local slot of the system's own (a TLS index taken when the library
// loads): every thread has its mark, so any number of threads switching at
// once are all recognised, and setting or reading a mark neither allocates
// nor locks (the C++ runtime's thread_local may allocate on first use).
#pragma once

#include <windows.h>

namespace krasio {

struct Instance;

// Takes the TLS index of the marks, once per process; called when the
// library loads and again (harmlessly) at every construction, before any
// switch can come. Host threads only.
void init_switch_marks();

// Marks the calling thread as inside a switch for the scope's lifetime
// (nested scopes on one thread count up and down).
class SwitchScope {
public:
    SwitchScope();
    ~SwitchScope();
    SwitchScope(const SwitchScope&) = delete;
    SwitchScope& operator=(const SwitchScope&) = delete;

private:
    bool marked_;
};

// True when the calling thread is inside a buffer switch.
bool in_data_callback();

// When called inside a switch: logs the Error "<member> <exitText>, called
// from the data callback" (never waiting for the log channel) and returns
// true; the member then returns its failure result at once.
bool refuse_in_data_callback(Instance& self, const wchar_t* member, const wchar_t* exitText);

// The same for the members that set up or take down an instance's stream or
// device: also refused from inside a log callback, where the member that
// logged the line is still working on that state ("..., called from the log
// callback").
bool refuse_in_callbacks(Instance& self, const wchar_t* member, const wchar_t* exitText);
// True inside a switch or a log callback: where those members refuse.
bool in_callbacks();

}  // namespace krasio
