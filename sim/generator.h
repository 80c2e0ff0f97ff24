// The signal generator: what a switch writes into an input channel's half,
// encoded in the channel's sample type. The formulas are documented in
// krsim.h (Signal generator), because tests compute from them the exact
// PCM a host must deliver.
#pragma once

#include "krsim.h"

namespace krsim {

// Stores the real value x as one sample of `type` at out (sample_bytes(type)
// bytes). DSD and unknown types get zero bytes.
void encode_sample(long type, double x, unsigned char* out);

// x(p) of a sine or ramp signal at sample position p; 0 for other kinds.
double signal_value(const KrSimSignal& signal, double rate, unsigned long long position);

// Fills `frames` samples of `type` at out with the signal for the sample
// positions position .. position + frames - 1.
void generate(const KrSimSignal& signal, long type, double rate, unsigned long long position, long frames,
              unsigned char* out);

}  // namespace krsim
