/*
 * Binds currentDriver to processDevice.driver, so both name one atomic slot.
 */
#include "drivers/current_driver.h"

#include "drivers/process_device.h"

namespace krasio {

std::atomic<IASIO*>& currentDriver = processDevice.driver;

}  // namespace krasio
