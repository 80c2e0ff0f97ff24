#include "drivers/current_driver.h"

namespace krasio {

std::atomic<IASIO*> currentDriver{nullptr};

}  // namespace krasio
