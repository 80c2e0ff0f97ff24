// Time and thread helpers of the driver's switch threads.
#pragma once

namespace krsim {

// Nanoseconds of the performance counter, the driver's system time.
unsigned long long now_ns();

// True on a thread that is making buffer switches (the clock thread or an
// explicit step's thread) of any driver object.
bool on_switch_thread();

}  // namespace krsim
