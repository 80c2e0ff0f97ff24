// The gate on which scripted hangs wait. Closed, it holds every call that
// reaches it; opened by release(), it lets them all go and lets later ones
// pass straight through until reset() closes it again. A waiting thread
// holds no lock, so a host may terminate it.
#pragma once

#include <string>

namespace krsim::hang_gate {

// Journals "hang <what>", waits until the gate opens, journals "resume <what>".
void wait(const std::string& what);
void release();
// Lets go whatever waits now and closes the gate for later calls.
void reset();
// Threads waiting at the gate now (a terminated waiter stays counted).
long waiting();

}  // namespace krsim::hang_gate
