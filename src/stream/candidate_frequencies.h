// The sample rates the probe tests and the rate negotiation falls back to,
// in ascending order.
#pragma once

namespace krasio {

inline constexpr double kCandidateFrequencies[] = {11025.0, 22050.0, 44100.0, 48000.0, 96000.0};

}  // namespace krasio
