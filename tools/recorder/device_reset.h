// A reset request while recording (also what a changed buffer size or rate
// needs): the device thread stops, closes and reopens the driver, sets up
// the same stream again and resumes into the same sink.
#pragma once

#include <windows.h>

#include <string>

#include "device_control.h"
#include "krasio.h"

namespace krrec {

// What a reset must set up again, as it was.
struct RunningStream {
    GUID id;
    std::string name;  // quoted, for messages
    StreamChoice stream;
    unsigned rate;
};

// Device thread, on a reset request while recording: stop, close, reopen,
// set up the same channels at the same rate and resume into the same sink.
// Returns false when the recording cannot go on (end_running() says why);
// the capture is then stopped.
bool reset_and_resume(DeviceControl& c, TKrAsio& asio, const RunningStream& s, DWORD limit, int requests);

}  // namespace krrec
