// TakeDriverRequests, GetClockJumps and GetHiddenLosses: what the driver callbacks recorded,
// read by the host on any thread without locks.
#include "capture/driver_requests.h"
#include "core/instance.h"

int TKrAsio::TakeDriverRequests() { return krasio::take_driver_requests(*instance); }

int TKrAsio::GetClockJumps(KRASIO_CLOCK_JUMPS* report) {
    if (report == nullptr) return -1;
    instance->clockJumps.read(*report);
    return 0;
}

int TKrAsio::GetHiddenLosses(KRASIO_HIDDEN_LOSSES* report) {
    if (report == nullptr) return -1;
    instance->hiddenLosses.read(*report);
    return 0;
}
