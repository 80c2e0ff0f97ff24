// The process-wide slot of the open driver object: the driver field of the
// process's device record (drivers/process_device.h). Every host call reaches
// the driver through it; it borrows the reference held by the open list entry.
#pragma once

#include <atomic>

#include "asio/asio.h"

namespace krasio {

extern std::atomic<IASIO*>& currentDriver;

}  // namespace krasio
