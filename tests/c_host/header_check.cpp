// krasio_c.h compiled as C++ (every warning an error), after krasio.h: the
// two headers work together and the records are the same.
#include <windows.h>

#include <cstddef>

#include "krasio.h"
#include "krasio_c.h"

static_assert(sizeof(KRASIO_DEVICE_INFO) == 1040, "KRASIO_DEVICE_INFO");
static_assert(sizeof(KRASIO_CHANNEL_INFO) == 1028, "KRASIO_CHANNEL_INFO");
static_assert(sizeof(KRASIO_DEVICE_INFO_EX) == 132696, "KRASIO_DEVICE_INFO_EX");
static_assert(offsetof(KRASIO_DEVICE_INFO_EX, channels) == 1112, "KRASIO_DEVICE_INFO_EX::channels");
static_assert(sizeof(KRASIO_CLOCK_JUMPS) == 24, "KRASIO_CLOCK_JUMPS");
static_assert(sizeof(KRASIO_HIDDEN_LOSSES) == 16, "KRASIO_HIDDEN_LOSSES");
// The log callback types are one type, so a function serves both interfaces.
static_assert(sizeof(krasio_log_callback) == sizeof(TKrAsioLogCallback), "log callback");

int krasio_header_check_cpp();
int krasio_header_check_cpp() {
    TKrAsioLogCallback log = nullptr;
    krasio_log_callback same = log;
    return same == nullptr ? 0 : 1;
}
