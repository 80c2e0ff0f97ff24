/*
 * krasio C interface: the TKrAsio class of krasio.dll behind an opaque
 * handle, for hosts built with any compiler or language (MSVC, C, C#,
 * Python's ctypes, Delphi, Rust ...).
 *
 * Every function is exported by its plain name (no decoration) from
 * krasio.dll, uses the __cdecl calling convention and plain C types only
 * (int and unsigned int are 32 bits, wchar_t is a UTF-16 unit). Link with
 * libkrasio.dll.a (mingw) or krasio.lib (MSVC), or resolve the names with
 * GetProcAddress. The header compiles as C89, C99 and C++.
 *
 * Each function does what the class member of the same name does, with the
 * same results and the same log lines (the lines name the class members,
 * e.g. "TKrAsio::Init Enter"); see krasio.h for the members. Results:
 * functions that stand for a bool member return 1 (true) or 0 (false);
 * queries return what the member returns; functions that stand for a void
 * member return 0. A null handle never crashes: such a call does nothing,
 * logs nothing and returns the failure result named at each function
 * (0 for the 1/0 results, -1 for the others).
 *
 * Threads: as with the class, call one handle's functions from one host
 * thread at a time, and open devices on the thread that created the handle
 * (creation enters a COM apartment there when drivers are installed). A
 * load from a thread that never entered COM fails, and its Error line says
 * why: "... failed loading device: CoCreateInstance returned 0x800401F0 on
 * thread N; the instance's COM apartment belongs to thread M, which
 * constructed it: open devices on that thread". Hosts whose code moves
 * between threads (Go's goroutines, C#'s async code, Python's thread pools)
 * keep the handle on one thread for its whole life: runtime.LockOSThread()
 * in Go, a dedicated thread in C# or Python. The log callback runs only on
 * the host's threads (the one calling a function; the probe's lines too, on
 * the thread waiting in krasio_get_device_data) and, for failures, on the
 * driver's real-time thread. The data callback runs on the driver's
 * real-time thread. Only one handle per process can hold an open device at a
 * time. What each callback may call: krasio.h.
 *
 * A C++ source may also include krasio.h, before or after this header: both
 * take the records from krasio_records.h.
 */
#ifndef KRASIO_C_H
#define KRASIO_C_H

#include <guiddef.h>
#include <stddef.h>

/* The records, their capacities, the log levels and the request bits. */
#include "krasio_records.h"

#if defined(KRASIO_BUILD)
#define KRASIO_C_API __declspec(dllexport)
#else
#define KRASIO_C_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* An instance of the library: one TKrAsio. */
typedef struct krasio_instance krasio_instance;

/* Receives every log line; the text stays valid only until the callback
   returns. level is KRASIO_LOG_INFO, _WARNING or _ERROR; reserved is 0. */
typedef void(__cdecl* krasio_log_callback)(const wchar_t* message, int level, int reserved);
/* The same with the pointer given to krasio_create_with_log, for hosts that
   keep one receiver per instance (closures, objects, other languages). */
typedef void(__cdecl* krasio_log_user_callback)(const wchar_t* message, int level, void* user);

/* Receives every captured block on the driver's real-time thread: frames
   frames of signed 16-bit little-endian PCM, interleaved left/right in
   stereo (2 bytes per frame mono, 4 stereo), or after krasio_init_stream
   frames frames of its channels in its format (info.bytesPerBlock bytes);
   valid until the callback returns. Return quickly; do not call the library from here. */
typedef void(__cdecl* krasio_data_callback)(const unsigned char* block, int frames, void* userData);

/* The library's version, "MAJOR.MINOR.PATCH" (e.g. "1.0.0"): a static text.
   Any thread; logs nothing. */
KRASIO_C_API const char* __cdecl krasio_version(void);

/* Creates an instance, which reads the installed drivers from the registry
   (TKrAsio's constructor). log may be null: then nothing is logged. Returns
   null only when memory runs out. */
KRASIO_C_API krasio_instance* __cdecl krasio_create(krasio_log_callback log);
/* krasio_create whose log lines go to log(message, level, user), user
   handed back unchanged with every line (it must stay valid until
   krasio_destroy returns). log may be null: then nothing is logged. */
KRASIO_C_API krasio_instance* __cdecl krasio_create_with_log(krasio_log_user_callback log, void* user);
/* Stops capture, closes the device and frees the instance (the destructor).
   0 when it was freed (a null handle is ignored: 0). Called from the data
   callback or a log callback it does nothing and returns -1: the handle
   stays valid and must be destroyed by a later call from outside them. */
KRASIO_C_API int __cdecl krasio_destroy(krasio_instance* handle);

/* LoadDeviceById: opens the device whose driver has this CLSID. 1 when it
   is open; 0 otherwise, also for a null handle or id. */
KRASIO_C_API int __cdecl krasio_load_device_by_id(krasio_instance* handle, const GUID* id);
/* LoadDeviceByName: opens the first device whose display name equals name
   exactly. 1 when it is open; 0 otherwise (a null name fails). */
KRASIO_C_API int __cdecl krasio_load_device_by_name(krasio_instance* handle, const wchar_t* name);
/* ReleaseDevice: stops capture and closes the device. 0; -1 for a null
   handle, and when called from the data callback or a log callback (refused,
   with an Error). */
KRASIO_C_API int __cdecl krasio_release_device(krasio_instance* handle);

/* GetDevicesCount: the number of installed drivers found at creation; -1
   for a null handle. Logs nothing. */
KRASIO_C_API int __cdecl krasio_get_devices_count(krasio_instance* handle);
/* GetDeviceName: copies the name of device index into buffer (size
   characters). 0 on success, -1 otherwise (see TKrAsio::GetDeviceName);
   allowAsio4All is 0 or non-zero. A name that does not fit is cut to size - 4
   characters and "..." (size >= 4), or to size - 1 characters without
   "..." (size 1 to 3), and still gives 0: pass KRASIO_NAME_CHARS to get
   every name whole. */
KRASIO_C_API int __cdecl krasio_get_device_name(krasio_instance* handle, wchar_t* buffer, int size, int index,
                                                int allowAsio4All);
/* EnumerateDevices: fills up to maxDevices records and returns how many;
   -1 for a null handle. */
KRASIO_C_API int __cdecl krasio_enumerate_devices(krasio_instance* handle, KRASIO_DEVICE_INFO* devices,
                                                  int maxDevices, int allowAsio4All);
/* GetDeviceData: probes info->device.name for its rates and input
   channels, waiting at most timeoutMs (0: no limit). 0 when at least one
   rate and one channel were found, else -1. */
KRASIO_C_API int __cdecl krasio_get_device_data(krasio_instance* handle, KRASIO_DEVICE_INFO_EX* info,
                                                unsigned int timeoutMs);

/* Init: prepares capture from input channel leftChannel (and rightChannel
   for stereo; negative means none). *frequency: requested rate in, rate set
   out. *bytesPerBlock (may be null) receives the size of every PCM block
   (an instance already set up returns 1 at once and leaves it alone).
   1 on success; 0 otherwise, also for a null handle or frequency (then
   nothing is logged). */
KRASIO_C_API int __cdecl krasio_init(krasio_instance* handle, int leftChannel, int rightChannel,
                                     unsigned int* frequency, int* bytesPerBlock);
/* InitStream: prepares capture of config->channelCount input channels
   (1 to KRASIO_MAX_STREAM_CHANNELS, driver channel numbers in frame order,
   a channel may repeat) in config->format (KRASIO_FORMAT_*) at
   config->frequency (negotiated as krasio_init's), and fills *info with the
   rate set, the frames per block, the bytes per frame and per block (see
   TKrAsio::InitStream for the rules of both records: config->size from
   sizeof(KRASIO_STREAM_CONFIG) to 4096 bytes, bytes beyond this version's
   fields 0; info->size at least sizeof(KRASIO_STREAM_INFO)). Blocks then
   arrive on the data callback in that layout. 1 on success; 0 otherwise,
   with an Error saying why (a null config or info too), and 0 for a null
   handle (nothing logged). */
KRASIO_C_API int __cdecl krasio_init_stream(krasio_instance* handle, const KRASIO_STREAM_CONFIG* config,
                                            KRASIO_STREAM_INFO* info);
/* SetCallback: registers the block receiver (null: none) and the pointer
   handed back with every block; call after a successful krasio_init (which
   clears it). It may also be changed during capture: every block reaches a
   function with the pointer registered together with it. Logs nothing. 0;
   -1 for a null handle. */
KRASIO_C_API int __cdecl krasio_set_callback(krasio_instance* handle, krasio_data_callback callback,
                                             void* userData);
/* StartCapture: starts the driver; blocks then arrive on the data callback.
   1 on success, 0 otherwise. */
KRASIO_C_API int __cdecl krasio_start_capture(krasio_instance* handle);
/* StopCapture: stops the driver and frees the stream; no block arrives
   after it returns. krasio_init again before restarting. 0; -1 for a null
   handle, and when called from the data callback or a log callback (refused,
   with an Error). */
KRASIO_C_API int __cdecl krasio_stop_capture(krasio_instance* handle);

/* TakeDriverRequests: the KRASIO_REQUEST_* bits the driver raised since the
   last call, cleared by the call (see TKrAsio::TakeDriverRequests: kept
   across init, start and stop, cleared when the instance loads a device);
   -1 for a null handle. Acting on them is the host's choice, e.g. on
   KRASIO_REQUEST_RESET stop, release, load, init and start again. Any
   thread, the data callback included; lock-free. Logs nothing. */
KRASIO_C_API int __cdecl krasio_take_driver_requests(krasio_instance* handle);
/* GetClockJumps: copies the clock-jump counters of the current or last
   capture into *report (they restart when capture starts; see
   TKrAsio::GetClockJumps). 0; -1 for a null handle or report. Any thread,
   the data callback included; lock-free. Logs nothing. */
KRASIO_C_API int __cdecl krasio_get_clock_jumps(krasio_instance* handle, KRASIO_CLOCK_JUMPS* report);
/* GetHiddenLosses: copies the hidden-loss counters of the current or last
   capture into *report (they restart when capture starts; see
   TKrAsio::GetHiddenLosses). 0; -1 for a null handle or report. Any thread,
   the data callback included; lock-free. Logs nothing. */
KRASIO_C_API int __cdecl krasio_get_hidden_losses(krasio_instance* handle, KRASIO_HIDDEN_LOSSES* report);

#ifdef __cplusplus
}
#endif

#endif /* KRASIO_C_H */
