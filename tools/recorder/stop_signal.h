// The ways a running recording is asked to stop, other than its duration:
// Ctrl+C or Ctrl+Break on the console (a console close or log-off too), and
// a stop file that appears (--stop-file), for scripts and for hosts that
// cannot send a console control event.
#pragma once

#include <string>

namespace krrec::stop_signal {

// Installs the console control handler. Until uninstall(), Ctrl+C no longer
// ends the process: it sets the stop request instead.
void install();
void uninstall();

// Watches for this file (empty: none).
void watch_file(const std::wstring& path);

bool requested();
// What asked, for the summary: "Ctrl+C", "stop file", or empty.
std::string reason();
// Whether a stop request (a console event, or the stop file seen by
// requested()) came after `sinceTick` (GetTickCount) and at least `graceMs`
// ago: the program then stops waiting for a driver step that does not
// return. With `earlierCounts`, a request made before `sinceTick` counts as
// made at `sinceTick` (a step with no time limit of its own, such as the
// stop that a request mid-recording starts, is given up `graceMs` after it
// began). Main thread.
bool stop_request_overdue(unsigned long sinceTick, unsigned long graceMs, bool earlierCounts);
// Removes the stop file after it stopped a recording, so that the same
// command can run again. False when it cannot be removed.
bool remove_stop_file();

}  // namespace krrec::stop_signal
