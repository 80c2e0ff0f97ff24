// The library's log callback. The library logs from the calling thread (the
// probe's lines too) and (failures only) the driver's thread, one message at
// a time; the callback carries no context, so the sink is process-wide.
//
// With streaming on (--verbose) every message goes to stderr as
// "[level] text". Whether streamed or not, the sink keeps what the commands
// need to explain a failure: the last error and warning texts and whether
// the probe gave up waiting for the driver.
#pragma once

#include <string>

namespace krrec::library_log {

void callback(const wchar_t* message, int level, int reserved);

void set_streaming(bool on);
// Forgets the texts kept so far.
void clear();
// The last message of that level since clear(), empty when none.
std::wstring last_error();
std::wstring last_warning();
// The last error as the reason in a message, " (TEXT)" in UTF-8; empty when
// there is none.
std::string reason();
// Whether any message since clear() contains `needle`.
bool seen(const std::wstring& needle);
// The number of input channels the driver reported to the last probe since
// clear() (the probe lists at most KRASIO_MAX_CHANNELS of them); -1: none.
long probed_inputs();

}  // namespace krrec::library_log
