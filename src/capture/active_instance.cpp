#include "capture/active_instance.h"

namespace krasio {

std::atomic<Instance*> activeInstance{nullptr};

}  // namespace krasio
