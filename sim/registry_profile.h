// The optional profile values of a class's key under HKLM\Software\ASIO
// (KRSIM_REG_* in krsim.h), laid over a profile.
#pragma once

#include "krsim.h"

namespace krsim {

// Reads HKLM\Software\ASIO\<class name> and applies every value that reads
// and parses to `profile`; the rest of it stays as it was. A missing key
// leaves the profile alone. A bad ChannelTones or ChannelTypes value is not
// ignored but makes init fail, its reason in initError. The result passes
// set_profile's checks when `profile` did.
void apply_registry_profile(int classIndex, KrSimProfile& profile);

}  // namespace krsim
