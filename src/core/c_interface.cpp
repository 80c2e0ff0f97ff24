// The C interface: each function forwards to the TKrAsio member of the same
// meaning, so results and log lines are the class's own. The functions add
// only what a C caller needs: a null-handle check, 1/0 for bool, int for the
// class's long, and no exception ever leaving the library.
#include <windows.h>

#include "core/callback_slot.h"
#include "core/instance.h"
#include "core/reentry_guard.h"
#include "krasio.h"
#include "krasio_c.h"

// One handle: the class instance and the client's data receiver, which the
// class reaches through deliver_block (the C callback takes int frames, the
// class's takes long). The receiver and its user pointer are published as
// one pair, so a block never pairs a new function with an old pointer; the
// slot holds the C function as the class's pointer type, converted back
// before it is called.
struct krasio_instance {
    explicit krasio_instance(krasio_log_callback log) : asio(log) {}

    TKrAsio asio;
    krasio::CallbackSlot receiver;
};

#ifndef KRASIO_VERSION_TEXT
#error "KRASIO_VERSION_TEXT must be defined by the build"
#endif

namespace {

// Runs on the driver's real-time thread for every block: one lock-free load
// of the pair and the client's call, nothing else.
void deliver_block(const unsigned char* block, long frames, void* user) {
    const krasio::CallbackSlot::Pair pair = static_cast<krasio_instance*>(user)->receiver.load();
    const krasio_data_callback callback = reinterpret_cast<krasio_data_callback>(pair.callback);
    if (callback != nullptr) callback(block, static_cast<int>(frames), pair.user);
}

// Calls member(asio) and maps it to the C result; a null handle or an
// exception gives `failure`.
template <typename Result, typename Member>
Result forward(krasio_instance* handle, Result failure, Member member) {
    if (handle == nullptr) return failure;
    try {
        return member(handle->asio);
    } catch (...) {
        return failure;
    }
}

int as_int(bool value) { return value ? 1 : 0; }

}  // namespace

extern "C" {

krasio_instance* __cdecl krasio_create(krasio_log_callback log) {
    try {
        return new krasio_instance(log);
    } catch (...) {
        return nullptr;
    }
}

krasio_instance* __cdecl krasio_create_with_log(krasio_log_user_callback log, void* user) {
    krasio::LogTarget target;
    target.withUser = log;
    target.user = log != nullptr ? user : nullptr;
    try {
        const krasio::ScopedLogTarget handOver(target);
        return new krasio_instance(nullptr);
    } catch (...) {
        return nullptr;
    }
}

int __cdecl krasio_destroy(krasio_instance* handle) {
    // Inside a switch the handle is still in use by the very block that is
    // being delivered: it is left as it is, and stays valid for a later
    // krasio_destroy from another thread.
    if (krasio::in_callbacks()) return -1;
    try {
        delete handle;
    } catch (...) {
    }
    return 0;
}

int __cdecl krasio_load_device_by_id(krasio_instance* handle, const GUID* id) {
    if (id == nullptr) return 0;
    return forward(handle, 0, [id](TKrAsio& asio) { return as_int(asio.LoadDeviceById(*id)); });
}

int __cdecl krasio_load_device_by_name(krasio_instance* handle, const wchar_t* name) {
    return forward(handle, 0, [name](TKrAsio& asio) { return as_int(asio.LoadDeviceByName(name)); });
}

// The member logs its own refusal inside a switch; the C caller is told.
int __cdecl krasio_release_device(krasio_instance* handle) {
    return forward(handle, -1, [](TKrAsio& asio) {
        const bool refused = krasio::in_callbacks();
        asio.ReleaseDevice();
        return refused ? -1 : 0;
    });
}

int __cdecl krasio_get_devices_count(krasio_instance* handle) {
    return forward(handle, -1, [](TKrAsio& asio) { return asio.GetDevicesCount(); });
}

int __cdecl krasio_get_device_name(krasio_instance* handle, wchar_t* buffer, int size, int index, int allowAsio4All) {
    return forward(handle, -1, [=](TKrAsio& asio) { return asio.GetDeviceName(buffer, size, index, allowAsio4All != 0); });
}

int __cdecl krasio_enumerate_devices(krasio_instance* handle, KRASIO_DEVICE_INFO* devices, int maxDevices,
                                     int allowAsio4All) {
    return forward(handle, -1,
                   [=](TKrAsio& asio) { return asio.EnumerateDevices(devices, maxDevices, allowAsio4All != 0); });
}

int __cdecl krasio_get_device_data(krasio_instance* handle, KRASIO_DEVICE_INFO_EX* info, unsigned int timeoutMs) {
    return forward(handle, -1, [=](TKrAsio& asio) { return asio.GetDeviceData(info, timeoutMs); });
}

int __cdecl krasio_init(krasio_instance* handle, int leftChannel, int rightChannel, unsigned int* frequency,
                        int* bytesPerBlock) {
    if (frequency == nullptr) return 0;
    return forward(handle, 0, [=](TKrAsio& asio) {
        // The class leaves *bytesPerBlock alone on some paths (already
        // initialized): so does the C function.
        long bytes = bytesPerBlock != nullptr ? *bytesPerBlock : 0;
        const bool ok = asio.Init(leftChannel, rightChannel, *frequency, bytesPerBlock != nullptr ? &bytes : nullptr);
        if (ok && bytesPerBlock != nullptr) *bytesPerBlock = static_cast<int>(bytes);
        return as_int(ok);
    });
}

int __cdecl krasio_init_stream(krasio_instance* handle, const KRASIO_STREAM_CONFIG* config, KRASIO_STREAM_INFO* info) {
    return forward(handle, 0, [=](TKrAsio& asio) { return as_int(asio.InitStream(config, info)); });
}

int __cdecl krasio_set_callback(krasio_instance* handle, krasio_data_callback callback, void* userData) {
    return forward(handle, -1, [=](TKrAsio& asio) {
        handle->receiver.publish(reinterpret_cast<TKrAsioDataCallback>(callback), userData);
        asio.SetCallback(callback != nullptr ? &deliver_block : nullptr, handle);
        return 0;
    });
}

int __cdecl krasio_start_capture(krasio_instance* handle) {
    return forward(handle, 0, [](TKrAsio& asio) { return as_int(asio.StartCapture()); });
}

int __cdecl krasio_stop_capture(krasio_instance* handle) {
    return forward(handle, -1, [](TKrAsio& asio) {
        const bool refused = krasio::in_callbacks();
        asio.StopCapture();
        return refused ? -1 : 0;
    });
}

// The library's version, as the build defines it (CMake's project version).
const char* __cdecl krasio_version(void) { return KRASIO_VERSION_TEXT; }

int __cdecl krasio_take_driver_requests(krasio_instance* handle) {
    return forward(handle, -1, [](TKrAsio& asio) { return asio.TakeDriverRequests(); });
}

int __cdecl krasio_get_clock_jumps(krasio_instance* handle, KRASIO_CLOCK_JUMPS* report) {
    return forward(handle, -1, [report](TKrAsio& asio) { return asio.GetClockJumps(report); });
}

int __cdecl krasio_get_hidden_losses(krasio_instance* handle, KRASIO_HIDDEN_LOSSES* report) {
    return forward(handle, -1, [report](TKrAsio& asio) { return asio.GetHiddenLosses(report); });
}

}  // extern "C"
