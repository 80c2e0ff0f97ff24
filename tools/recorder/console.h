// Output of the recorder: results on stdout, messages and the live status
// line on stderr. Texts are UTF-8; a console gets them as UTF-16, a pipe or
// file as UTF-8 bytes. Every function may be called from any thread.
#pragma once

#include <string>

namespace krrec::console {

void out(const std::string& text);  // written as is
void err(const std::string& text);  // a whole line: clears the status line first, adds the line break
// "krasio: " + text as one stderr line.
void error(const std::string& text);
void warning(const std::string& text);

bool stderr_is_terminal();
// Replaces the status line (stderr, terminal only; otherwise nothing).
void status(const std::string& line);
// Ends the status line so that the next output starts on a fresh line.
void end_status();

}  // namespace krrec::console
