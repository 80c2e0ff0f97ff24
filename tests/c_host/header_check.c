/* krasio_c.h on its own, compiled as C89 and as C99 with every warning an
   error: the header must need nothing else and warn about nothing. The
   record sizes are the ones the DLL was built with (header_check.cpp checks
   the class header's records against the same figures). */
#include "krasio_c.h"

#define KRASIO_CHECK_(name, condition) typedef char name[(condition) ? 1 : -1]

KRASIO_CHECK_(device_info_size, sizeof(KRASIO_DEVICE_INFO) == 1040);
KRASIO_CHECK_(channel_info_size, sizeof(KRASIO_CHANNEL_INFO) == 1028);
KRASIO_CHECK_(device_info_ex_size, sizeof(KRASIO_DEVICE_INFO_EX) == 132696);
KRASIO_CHECK_(clock_jumps_size, sizeof(KRASIO_CLOCK_JUMPS) == 24);
KRASIO_CHECK_(hidden_losses_size, sizeof(KRASIO_HIDDEN_LOSSES) == 16);
KRASIO_CHECK_(int_is_32_bits, sizeof(int) == 4);

/* Every callback type and function pointer type is usable as declared. */
static void __cdecl log_line(const wchar_t* message, int level, int reserved) {
    (void)message;
    (void)level;
    (void)reserved;
}
static void __cdecl take_block(const unsigned char* block, int frames, void* userData) {
    (void)block;
    (void)frames;
    (void)userData;
}

int krasio_header_check(void);
int krasio_header_check(void) {
    krasio_log_callback log = &log_line;
    krasio_data_callback data = &take_block;
    int (__cdecl * init)(krasio_instance*, int, int, unsigned int*, int*) = &krasio_init;
    return log != 0 && data != 0 && init != 0 && KRASIO_REQUEST_RATE_CHANGED == 0x10;
}
