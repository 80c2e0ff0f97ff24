// How the program ends. Normally by returning from main, which runs the C
// runtime's and the DLLs' teardown. After a thread was left inside a driver
// call that does not return, that teardown could wait for ever (the stuck
// thread may hold the loader's lock, which unloading DLLs needs), so the
// process then ends at once, once its output and files are complete.
#pragma once

namespace krrec {

// Any thread: a thread of this process was left inside a driver call.
void mark_thread_left_behind();

// Main thread, last: returns `code` for main to return, or ends the process
// with it at once when a thread was left behind.
int end_process(int code);

}  // namespace krrec
