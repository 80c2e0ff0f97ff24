// The process-wide slot of the instance the driver callbacks serve. Driver
// callbacks carry no context, so they find their instance here.
#pragma once

#include <atomic>

namespace krasio {

struct Instance;

extern std::atomic<Instance*> activeInstance;

}  // namespace krasio
