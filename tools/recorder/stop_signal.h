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

}  // namespace krrec::stop_signal
