// krasio_c.h first, then krasio.h: the class header takes the records the C
// header defined, and both headers' names are usable.
#include <windows.h>

#include "krasio_c.h"
#include "krasio.h"

static_assert(sizeof(KRASIO_DEVICE_INFO_EX) == 132696, "KRASIO_DEVICE_INFO_EX");
static_assert(sizeof(KRASIO_CLOCK_JUMPS) == 24, "KRASIO_CLOCK_JUMPS");
static_assert(sizeof(KRASIO_HIDDEN_LOSSES) == 16, "KRASIO_HIDDEN_LOSSES");

int krasio_header_check_reverse();
int krasio_header_check_reverse() {
    KRASIO_CLOCK_JUMPS jumps = {};
    int (TKrAsio::*member)(KRASIO_CLOCK_JUMPS*) = &TKrAsio::GetClockJumps;
    int (__cdecl * function)(krasio_instance*, KRASIO_CLOCK_JUMPS*) = &krasio_get_clock_jumps;
    return member != nullptr && function != nullptr && jumps.jumps == 0 ? KRASIO_REQUEST_RESET : 0;
}
