// Exit statuses of the recorder (documented in docs/recorder.md).
#pragma once

namespace krrec {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;      // the device, the driver or the file failed; or stopped before any audio
constexpr int kExitUsage = 2;       // bad command line, unknown device, unusable channel, refused exact rate
constexpr int kExitLostFrames = 3;  // recorded, but frames were lost on the way to the file, or the
                                    // driver's clock skipped frames
constexpr int kExitHung = 4;        // the driver did not answer within the time-out, delivered no
                                    // audio, or stopped delivering (the stall limit)

}  // namespace krrec
