/*
 * krasio: record audio from ASIO drivers: 16-bit mono or stereo (Init), or
 * up to 64 channels as 16-, 24-, 32-bit integers or 32-bit floats
 * (InitStream).
 *
 * Include <windows.h> first. The header is C++11; link with libkrasio.dll.a
 * and ship krasio.dll beside the host (it needs only Windows' own DLLs).
 *
 * Threads. An instance is not safe for concurrent use: call its members from
 * one host thread at a time. The log callback runs only on the host's own
 * threads (the one calling a member; the probe's lines too, handed over in
 * order on the thread waiting in GetDeviceData) and, for failures only, on
 * the driver's real-time thread. The data callback runs on the driver's
 * real-time thread.
 * Open devices on the thread that constructed the instance: construction
 * enters a COM apartment there, and drivers are created in it. From a thread
 * that never entered COM a load fails with an Error naming the HRESULT
 * (CO_E_NOTINITIALIZED, 0x800401F0) and both threads: "... failed loading
 * device: CoCreateInstance returned 0x800401F0 on thread N; the instance's
 * COM apartment belongs to thread M, which constructed it: open devices on
 * that thread". Hosts whose code moves between threads (Go's goroutines,
 * C#'s async code, Python's thread pools) pin the constructing thread for the
 * instance's life, e.g. runtime.LockOSThread() in Go.
 * Only one instance per process can hold an open device at a time: while one
 * does, other instances' loads fail and every GetDeviceData refuses. Nothing
 * another instance does (constructing, probing, failing to load, stopping,
 * releasing, being destroyed) reaches the holder's driver.
 *
 * Stopping. StopCapture, ReleaseDevice, the destructor and a failed Init
 * wait for every buffer switch still inside the library (a driver's stop may
 * return before its thread has left the data callback) before anything a
 * switch uses is freed; a switch arriving after the stop began returns at
 * once. The wait is bounded: after 2000 ms a Warning is logged and the
 * working blocks (and, from the destructor, the instance) are left
 * allocated rather than freed under the switch.
 *
 * What the callbacks may call (members of the instance, or of any other):
 *
 *   member                              data callback    log callback
 *   SetCallback                         yes (1)          yes
 *   TakeDriverRequests, GetClockJumps,
 *   GetHiddenLosses                     yes              yes
 *   GetDevicesCount                     yes              yes
 *   GetDeviceName, EnumerateDevices     refused          yes (2)
 *   GetDeviceData                       refused          yes (2)
 *   LoadDeviceById, LoadDeviceByName    refused          refused
 *   Init, InitStream, StartCapture      refused          refused
 *   StopCapture, ReleaseDevice          refused          refused
 *   destructor                          refused (3)      refused (3)
 *
 *   (1) not at the same time from another thread.
 *   (2) on a host thread; on the driver's thread (a failure line) the data
 *       callback's column holds.
 *   (3) the instance is left alive (its memory is not reclaimed).
 * A refused member logs an Error ending in "called from the data callback"
 * (or "called from the log callback"), changes nothing and returns its
 * failure result (false, -1, 0 devices, or nothing for the void ones).
 */
#ifndef KRASIO_H
#define KRASIO_H

#if defined(KRASIO_BUILD)
#define KRASIO_API __declspec(dllexport)
#else
#define KRASIO_API __declspec(dllimport)
#endif

/* The records, their capacities, the log levels and the request bits. */
#include "krasio_records.h"

/* Receives every log line: the text stays valid and unchanged until the
   callback returns, whatever the callback calls meanwhile (lines nested
   deeper than four callbacks on one thread are dropped). level is
   KRASIO_LOG_INFO, _WARNING or _ERROR; reserved is 0. An exception the
   callback throws is stopped at the call: the member goes on as if the line
   had been delivered. See the table above for what it may call. */
typedef void (*TKrAsioLogCallback)(const wchar_t* message, int level, int reserved);

/* Receives every captured block on the driver's real-time thread: frames
   frames of signed 16-bit little-endian PCM, interleaved left/right in
   stereo (2 bytes per frame mono, 4 stereo), or after InitStream frames
   frames of its channels in its format (info.bytesPerBlock bytes, cast
   the pointer to what the format holds). The block is valid until the
   callback returns. Return quickly. Members called from here refuse at
   once with an Error, changing nothing, except those the table above
   allows; the destructor then leaves the instance alive. */
typedef void (*TKrAsioDataCallback)(const unsigned char* block, long frames, void* userData);

namespace krasio {
struct Instance;
}

class KRASIO_API TKrAsio {
public:
    /* Reads the installed drivers from the registry. Never fails: without
       drivers the list is empty. */
    TKrAsio();
    explicit TKrAsio(TKrAsioLogCallback logCallback);
    /* Stops capture, closes the device and frees everything. */
    ~TKrAsio();

    /* Opens the device whose driver has this CLSID (closing any other first).
       True when it is open. */
    bool LoadDeviceById(const GUID& id);
    /* Opens the first device whose display name equals name exactly
       (case-sensitive). A null name fails. */
    bool LoadDeviceByName(const wchar_t* name);
    /* Stops capture and closes the device. Harmless when nothing is open. */
    void ReleaseDevice();

    /* Number of installed drivers found at construction. Logs nothing. */
    int GetDevicesCount();
    /* Copies the name of device index into buffer (size characters). A name
       that does not fit is cut: with size 4 or more to its first size - 4
       characters followed by "..." (size - 1 characters in all); with size 1
       to 3 to its first size - 1 characters, without "..." (size 1 gives an
       empty text), so nothing tells the cut apart: a buffer of
       KRASIO_NAME_CHARS holds every name whole. A cut name still returns 0.
       0 on success; -1 when the index has no device,
       buffer is null or size <= 0, or (allowAsio4All false) the device is an
       ASIO4ALL-style wrapper. */
    int GetDeviceName(wchar_t* buffer, int size, int index, bool allowAsio4All);
    /* Fills up to maxDevices records; returns how many. */
    int EnumerateDevices(KRASIO_DEVICE_INFO* devices, int maxDevices, bool allowAsio4All);
    /* Probes info->device.name for its rates and input channels on a thread
       of its own, waiting at most timeoutMs (0: no limit). Pass both counts
       at 0. Returns 0 when at least one rate and one channel were found, else
       -1 with both counts 0. Refused (-1) while any instance of the
       process holds a device. On a time-out the probe thread is abandoned,
       not killed: it ends when the driver answers, and its late results
       and log lines are dropped; at most 4 such threads exist per process,
       one per device (a probe that would exceed that waits within its own
       time-out). While waiting in a single-threaded apartment the calling
       thread's messages and COM calls are dispatched. The driver is asked
       about its first 4096 inputs at most (a Warning names the count it
       claimed beyond that). */
    int GetDeviceData(KRASIO_DEVICE_INFO_EX* info, unsigned int timeoutMs);

    /* Prepares capture from input channel leftChannel (and rightChannel for
       stereo; negative means none). frequency: requested rate in, rate set
       out. *bytesPerBlock receives the size of every PCM block. */
    bool Init(long leftChannel, long rightChannel, unsigned int& frequency, long* bytesPerBlock);
    /* Prepares capture of a stream of config->channelCount (1 to
       KRASIO_MAX_STREAM_CHANNELS) input channels, like Init: after a
       successful load, before StartCapture (again after StopCapture), and
       it clears the data callback. config->channels are driver input
       channel numbers, any the device has (also beyond the probe's 128), in
       the order they are interleaved in a frame; a channel may stand more
       than once (it is captured once and delivered in each place).
       config->format is a KRASIO_FORMAT_*: every block then holds
       info->framesPerBlock frames of channelCount samples each, little-
       endian: INT16 and INT32 signed, INT24 signed in 3 bytes, FLOAT32 IEEE
       singles at full scale 1.0 (integer inputs in [-1, 1), float inputs
       as the driver gave them); INT16 is Init's sample, INT24 and INT32
       its wider forms (docs/library.md has the exact rules).
       config->frequency is negotiated as Init's: info->frequency is the
       rate set.
       config->size must be at least sizeof(KRASIO_STREAM_CONFIG) and at most
       4096; bytes beyond the fields of this version must be 0 (a later
       version's record whose new fields are unset), else it fails. info->size
       must be at least sizeof(KRASIO_STREAM_INFO); the library fills the
       fields of this version (frequency, framesPerBlock, bytesPerFrame,
       bytesPerBlock) on success, leaves size and any later fields alone, and
       leaves the record untouched on failure.
       Fails, with an Error saying why, for a null config or info, a size out
       of range, an unknown format, a channel count of 0 or above 64, a
       channel number below 0 or not an input of the device, a channel whose
       sample type cannot be converted (DSD), or a block of more than
       0xFFFFFFFF bytes; before the driver is asked for anything in the
       first cases. On an instance already set up it succeeds at once, with
       info filled, when the stream asked for is the one set up (an Init of
       the same channels counts as INT16), and fails otherwise. */
    bool InitStream(const KRASIO_STREAM_CONFIG* config, KRASIO_STREAM_INFO* info);
    /* Registers the block receiver; call after a successful Init. It may
       also be called during capture (from the host or from the data
       callback, not from both at once): every block then goes to one
       registered pair, never a receiver with another's userData. Logs
       nothing. */
    void SetCallback(TKrAsioDataCallback dataCallback, void* userData);
    /* Starts the driver; blocks then arrive on the data callback. */
    bool StartCapture();
    /* Stops the driver and frees the stream; Init again before restarting. */
    void StopCapture();

    /* Returns the KRASIO_REQUEST_* bits the driver raised since the last call,
       and clears them. Requests raised before are kept across Init, start and
       stop, and cleared when this instance loads a device; an instance that
       did not load the device open (or last open) gets 0. The driver's
       answers to its requests do not change (a reset request is answered 1,
       a buffer-size change 0): acting on them is the host's choice, e.g. on
       KRASIO_REQUEST_RESET stop, release, load, Init and start again.
       Any thread, including the data callback; lock-free. Logs nothing. */
    int TakeDriverRequests();
    /* Copies the clock-jump counters of the current/last capture into
       *report (counters restart at StartCapture). A switch counts when the
       driver marks its sample position valid and the position did not
       advance by exactly the block size since the previous such switch: a
       forward gap adds the frames beyond one block to framesSkipped, a
       repeat or step back adds the frames delivered again (at most one
       block per switch) to framesRepeated. 0, or -1 for a null report.
       Any thread, including the data callback; lock-free. Logs nothing. */
    int GetClockJumps(KRASIO_CLOCK_JUMPS* report);
    /* Copies the hidden-loss counters of the current/last capture into
       *report (counters restart at StartCapture). Some drivers count their
       own callbacks for the sample position, so blocks lost in an overrun
       leave no gap in it; only the driver's system time shows the time
       that passed. On switches that mark both valid, the frames elapsed by
       the system time at the set rate are compared with those elapsed by
       the position: a difference of more than about one block (one block
       plus 4 ms) that lasts a quarter of a second of the stream counts
       once, its frames added to framesLost. Jitter of the time stamps, late
       switches the driver catches up and the slow drift between the clocks
       do not count. 0, or -1 for a null report.
       Any thread, including the data callback; lock-free. Logs nothing. */
    int GetHiddenLosses(KRASIO_HIDDEN_LOSSES* report);

private:
    TKrAsio(const TKrAsio&);
    TKrAsio& operator=(const TKrAsio&);

    krasio::Instance* instance;
};

#endif /* KRASIO_H */
