// The process-wide record of what the driver objects were asked: the
// journal of text lines (formats documented in krsim.h), per-call counters
// and the number of live driver objects. The journal takes a lock; it is
// written from host calls only, never from a buffer switch.
#pragma once

#include <string>

namespace krsim::journal {

// Appends one line (the '\n' is added here).
void write(const std::string& line);
// printf-style form of write().
void writef(const char* format, ...);
std::string text();
void clear();

// Counters per KrSimCall, safe to bump from any thread without a lock.
void count_call(int call);
long call_count(int call);
void reset_counts();

void object_created();
void object_destroyed();
long live_objects();

}  // namespace krsim::journal
