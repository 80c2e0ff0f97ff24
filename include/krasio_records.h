/*
 * krasio: the records, constants and log levels shared by the class
 * (krasio.h) and the C interface (krasio_c.h). Both include it; a host
 * includes either of them rather than this one. Plain C (C89 and later) and
 * C++; the records are packed to 1 byte, the same for every compiler.
 */
#ifndef KRASIO_RECORDS_H
#define KRASIO_RECORDS_H

#include <guiddef.h>
#include <stddef.h>

#if (defined(__GNUC__) || defined(__clang__)) && !defined(__cplusplus)
/* long long in C89 translation units, without a pedantic warning. */
#define KRASIO_EXTENSION_ __extension__
#else
#define KRASIO_EXTENSION_
#endif

/* Log levels passed to the log callback. */
#define KRASIO_LOG_INFO 0
#define KRASIO_LOG_WARNING 1
#define KRASIO_LOG_ERROR 2

/* Characters of every name field, terminator included. */
#define KRASIO_NAME_CHARS 512
/* Capacity of KRASIO_DEVICE_INFO_EX::frequencies. */
#define KRASIO_MAX_FREQUENCIES 16
/* Capacity of KRASIO_DEVICE_INFO_EX::channels: the probe reports at most
   this many input channels of a device (with a warning when it has more). */
#define KRASIO_MAX_CHANNELS 128

/* Driver requests pending since the last TakeDriverRequests
   (krasio_take_driver_requests), a bit mask. */
#define KRASIO_REQUEST_RESET             0x01  /* kAsioResetRequest: stop, release, reload, re-initialise */
#define KRASIO_REQUEST_RESYNC            0x02  /* kAsioResyncRequest: the driver lost sync */
#define KRASIO_REQUEST_LATENCIES_CHANGED 0x04  /* kAsioLatenciesChanged */
#define KRASIO_REQUEST_BUFFER_SIZE       0x08  /* kAsioBufferSizeChange: the driver asked for another buffer size (the answer stays 0) */
#define KRASIO_REQUEST_RATE_CHANGED      0x10  /* sampleRateDidChange: the driver's sample rate changed */

/* Sample formats of a stream set up with InitStream (krasio_init_stream). */
#define KRASIO_FORMAT_INT16   1 /* signed 16-bit little-endian: the samples Init delivers */
#define KRASIO_FORMAT_INT24   2 /* signed 24-bit little-endian, 3 bytes packed */
#define KRASIO_FORMAT_INT32   3 /* signed 32-bit little-endian */
#define KRASIO_FORMAT_FLOAT32 4 /* IEEE 754 single, little-endian */
/* Capacity of KRASIO_STREAM_CONFIG::channels. */
#define KRASIO_MAX_STREAM_CHANNELS 64

#pragma pack(push, 1)

/* Sample-position discontinuities seen by the buffer switches since the
   capture started (see TKrAsio::GetClockJumps). */
typedef struct KRASIO_CLOCK_JUMPS {
    unsigned int jumps;    /* switches whose valid sample position did not advance by exactly one block */
    unsigned int reserved; /* 0 */
    KRASIO_EXTENSION_ long long framesSkipped;  /* sum of forward gaps beyond one block, in frames */
    KRASIO_EXTENSION_ long long framesRepeated; /* sum of frames delivered again (repeats, steps back), in frames */
} KRASIO_CLOCK_JUMPS;

/* Frames lost that the sample position hides, seen by the buffer switches
   since the capture started (see TKrAsio::GetHiddenLosses). */
typedef struct KRASIO_HIDDEN_LOSSES {
    unsigned int losses;   /* times the system time ran ahead of the position for good */
    unsigned int reserved; /* 0 */
    KRASIO_EXTENSION_ long long framesLost; /* sum of those differences, in frames */
} KRASIO_HIDDEN_LOSSES;

/* One installed device: its driver's CLSID and display name. */
typedef struct KRASIO_DEVICE_INFO {
    GUID id;
    wchar_t name[KRASIO_NAME_CHARS];
} KRASIO_DEVICE_INFO;

/* One usable input channel of a probed device. */
typedef struct KRASIO_CHANNEL_INFO {
    wchar_t name[KRASIO_NAME_CHARS];
    int index; /* the driver's input channel number, as Init (krasio_init) takes it */
} KRASIO_CHANNEL_INFO;

/* What a probe found out about device.name. */
typedef struct KRASIO_DEVICE_INFO_EX {
    KRASIO_DEVICE_INFO device;
    unsigned int frequencyCount;
    unsigned int frequencies[KRASIO_MAX_FREQUENCIES];
    unsigned int channelCount;
    KRASIO_CHANNEL_INFO channels[KRASIO_MAX_CHANNELS];
} KRASIO_DEVICE_INFO_EX;

/* What InitStream (krasio_init_stream) is asked to set up. size comes first
   so that the record can grow: set it to sizeof(KRASIO_STREAM_CONFIG). A
   larger record (up to 4096 bytes, a later version's) is accepted when all
   its bytes beyond these fields are 0 and refused otherwise: this version
   cannot do what they ask. Zero the record before filling it. */
typedef struct KRASIO_STREAM_CONFIG {
    unsigned int size;         /* sizeof(KRASIO_STREAM_CONFIG) */
    unsigned int format;       /* KRASIO_FORMAT_* of the delivered samples */
    unsigned int frequency;    /* requested sample rate, negotiated as Init does */
    unsigned int channelCount; /* 1 to KRASIO_MAX_STREAM_CHANNELS */
    int channels[KRASIO_MAX_STREAM_CHANNELS]; /* driver input channel numbers, in the order they are interleaved */
} KRASIO_STREAM_CONFIG;

/* What InitStream (krasio_init_stream) set up. The caller sets size to
   sizeof(KRASIO_STREAM_INFO) (a smaller size is refused); the library fills
   the fields it knows on success and leaves the rest, size included, alone. */
typedef struct KRASIO_STREAM_INFO {
    unsigned int size;           /* sizeof(KRASIO_STREAM_INFO) */
    unsigned int frequency;      /* the sample rate set */
    unsigned int framesPerBlock; /* frames of every block */
    unsigned int bytesPerFrame;  /* channelCount times the format's sample bytes */
    unsigned int bytesPerBlock;  /* framesPerBlock times bytesPerFrame */
} KRASIO_STREAM_INFO;

#pragma pack(pop)

#endif /* KRASIO_RECORDS_H */
