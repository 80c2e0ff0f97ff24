// The scripted exceptions of the simulated driver (KrSimProfile.throwKind):
// what a driver built with another compiler lets escape, or does to itself.
#pragma once

namespace krsim {

// Throws, raises or faults as `kind` (KRSIM_THROW_*) scripts. Returns only
// for KRSIM_THROW_HANDLED (after the driver handled its own exceptions) and
// for an unknown kind.
void raise_scripted(long kind);

}  // namespace krsim
