// The live driver objects of every class, so that the control functions
// (KrSimStep, KrSimClock, KrSimHistory) can reach the driver a test means:
// the class's most recently created object that is still alive.
#pragma once

#include <mutex>

namespace krsim {

class SimDriver;

namespace objects {

void add(int classIndex, SimDriver* driver);
void remove(SimDriver* driver);

std::mutex& lock();
SimDriver* latest(int classIndex);  // call under lock(); null when none

// Runs use(driver) under the registry's lock with the class's latest object
// (null when none) and returns what it returns. use must not block: an
// object being destroyed waits for this lock.
template <class Use>
auto with_latest(int classIndex, Use use) {
    std::lock_guard<std::mutex> guard(lock());
    return use(latest(classIndex));
}

}  // namespace objects
}  // namespace krsim
