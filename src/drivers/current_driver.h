// The process-wide slot of the open driver object. Every host call reaches the
// driver through it; it borrows the reference held by the open list entry.
#pragma once

#include <atomic>

#include "asio/asio.h"

namespace krasio {

extern std::atomic<IASIO*> currentDriver;

}  // namespace krasio
