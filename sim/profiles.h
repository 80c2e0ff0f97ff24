// The profile of each driver class: the defaults and the store that tests
// change through the control functions. The store starts from the defaults
// with each class's registry values laid over (registry_profile.h). Driver objects read their class's
// profile on every call, so a change reaches live objects too.
#pragma once

#include <mutex>

#include "krsim.h"

namespace krsim {

void default_profile(int classIndex, KrSimProfile& out);
// False for a profile the objects could not honour (wrong structSize,
// channel, rate, question or history counts out of range, an unknown clock
// mode, switch call or signal kind, a pattern length outside 1 ..
// KRSIM_PATTERN_BYTES); the stored profile is then kept.
bool set_profile(int classIndex, const KrSimProfile& profile);
void get_profile(int classIndex, KrSimProfile& out);
void reset_profiles();  // the code defaults, without the registry
// Every class to its code defaults with its registry values laid over, as
// the store starts out in a process.
void reload_registry_profiles();

std::mutex& profile_lock();
const KrSimProfile& stored_profile(int classIndex);  // read under profile_lock()

// Runs read(profile) under the store's lock and returns what it returns.
// Keep read short: it must not call back into the simulator.
template <class Read>
auto with_profile(int classIndex, Read read) {
    std::lock_guard<std::mutex> guard(profile_lock());
    return read(stored_profile(classIndex));
}

}  // namespace krsim
