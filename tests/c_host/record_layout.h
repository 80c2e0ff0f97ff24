/* The offsets and sizes of every record field, as one translation unit saw
   them: record_layout_c.c through krasio_c.h alone, record_layout_class.cpp
   through krasio.h alone. record_layout_test.c compares the two. */
#ifndef RECORD_LAYOUT_H
#define RECORD_LAYOUT_H

#include <stddef.h>

/* Lets two translation units evaluate one list of sizes and offsets, each against its own record
   declarations, so a test can compare the results by index. The table is a macro for that reason:
   it is expanded where it is used, after that file has included its own header. */
#define RECORD_LAYOUT_ENTRIES 19

/* The order fixes the entry numbers the test prints. The last two entries pack two constants each,
   the first times 1000 plus the second. */
#define RECORD_LAYOUT_TABLE                                                                       \
    {                                                                                             \
        sizeof(KRASIO_DEVICE_INFO), offsetof(KRASIO_DEVICE_INFO, id), offsetof(KRASIO_DEVICE_INFO, name), \
            sizeof(KRASIO_CHANNEL_INFO), offsetof(KRASIO_CHANNEL_INFO, name),                     \
            offsetof(KRASIO_CHANNEL_INFO, index), sizeof(KRASIO_DEVICE_INFO_EX),                  \
            offsetof(KRASIO_DEVICE_INFO_EX, device), offsetof(KRASIO_DEVICE_INFO_EX, frequencyCount), \
            offsetof(KRASIO_DEVICE_INFO_EX, frequencies), offsetof(KRASIO_DEVICE_INFO_EX, channelCount), \
            offsetof(KRASIO_DEVICE_INFO_EX, channels), sizeof(KRASIO_CLOCK_JUMPS),                \
            offsetof(KRASIO_CLOCK_JUMPS, jumps), offsetof(KRASIO_CLOCK_JUMPS, reserved),          \
            offsetof(KRASIO_CLOCK_JUMPS, framesSkipped), offsetof(KRASIO_CLOCK_JUMPS, framesRepeated), \
            KRASIO_NAME_CHARS * 1000 + KRASIO_MAX_FREQUENCIES, KRASIO_MAX_CHANNELS * 1000 + KRASIO_REQUEST_RATE_CHANGED \
    }

#ifdef __cplusplus
extern "C" {
#endif
/* C linkage gives both arrays plain names, so the C test can link to the one defined in C++. */
extern const size_t record_layout_c[RECORD_LAYOUT_ENTRIES];
extern const size_t record_layout_class[RECORD_LAYOUT_ENTRIES];
#ifdef __cplusplus
}
#endif

#endif
