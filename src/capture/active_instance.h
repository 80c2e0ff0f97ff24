// The instance the driver callbacks serve: the served field of the process's
// device record (drivers/process_device.h). Driver callbacks carry no
// context, so they find their instance here.
#pragma once

#include <atomic>

namespace krasio {

struct Instance;

extern std::atomic<Instance*>& activeInstance;

}  // namespace krasio
