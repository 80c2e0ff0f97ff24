// krasio C++ wrapper: a header-only, move-only RAII class over the C
// interface (krasio_c.h). It uses only the DLL's plain-named C functions, so
// a host built with any C++11 compiler (MSVC, clang, mingw) can use
// krasio.dll without linking against its C++ symbols.
//
//   krasio::Asio asio([](const wchar_t* line, krasio::LogLevel) { ... });
//   for (const krasio::Device& d : asio.devices()) ...
//   if (asio.load_device(L"My Device")) {
//       krasio::StreamFormat f = asio.init(0, 1, 48000);
//       asio.set_callback([](const std::int16_t* pcm, int frames) { ... });
//       asio.start_capture();  ...  asio.stop_capture();
//   }
//   // Or any channels in a wider format, the blocks as bytes:
//   krasio::Stream s = asio.init_stream(krasio::SampleFormat::Int24, {0, 1, 2, 3}, 48000);
//   asio.set_raw_callback([](const unsigned char* block, int frames) { ... });
//
// Results follow the class: actions return bool (the log says why one
// failed), queries return values that are empty or not ok on failure.
// Exceptions are thrown only when an instance cannot be made
// (std::bad_alloc when memory runs out). Exceptions thrown by the host's callbacks are
// caught and dropped: they must not unwind through the library.
//
// Threads: as krasio_c.h says. The log function may run on the calling
// thread, the probe thread or (for failures) the driver's thread; the block
// function runs on the driver's real-time thread.
#ifndef KRASIO_HPP
#define KRASIO_HPP

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "krasio_c.h"

namespace krasio {

// The library's version, "MAJOR.MINOR.PATCH".
inline std::string version() { return krasio_version(); }

enum class LogLevel : int { Info = KRASIO_LOG_INFO, Warning = KRASIO_LOG_WARNING, Error = KRASIO_LOG_ERROR };

// Receives every log line; the text is valid only during the call.
typedef std::function<void(const wchar_t* message, LogLevel level)> LogFunction;
// Receives every block: frames frames of 16-bit samples, interleaved
// left/right in stereo. Valid only during the call; runs on the driver's
// real-time thread.
typedef std::function<void(const std::int16_t* samples, int frames)> BlockFunction;

// Not thrown by this version (kept for hosts that catch it).
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& what) : std::runtime_error(what) {}
};

// One installed device.
struct Device {
    GUID id;
    std::wstring name;
};

// One usable input channel of a probed device.
struct Channel {
    int index;  // the channel number init takes
    std::wstring name;
};

// What probe found out about a device.
struct DeviceData {
    bool ok;  // at least one rate and one channel were found
    std::vector<unsigned int> rates;
    std::vector<Channel> channels;
    explicit operator bool() const { return ok; }
};

// The stream init set up.
struct StreamFormat {
    bool ok;
    unsigned int rate;  // the rate set (the request when init failed)
    int channels;       // 1 mono, 2 stereo
    int bytesPerBlock;  // 0 when init failed
    int frames() const { return channels > 0 ? bytesPerBlock / (2 * channels) : 0; }
    explicit operator bool() const { return ok; }
};

// Sample formats of a stream (init_stream): little-endian signed 16-, 24-
// (3 bytes) and 32-bit integers, and 32-bit floats at full scale 1.0.
enum class SampleFormat : unsigned int {
    Int16 = KRASIO_FORMAT_INT16,
    Int24 = KRASIO_FORMAT_INT24,
    Int32 = KRASIO_FORMAT_INT32,
    Float32 = KRASIO_FORMAT_FLOAT32
};

// The stream init_stream set up.
struct Stream {
    bool ok;
    unsigned int rate;            // the rate set (the request when init_stream failed)
    unsigned int framesPerBlock;  // these three are 0 when init_stream failed
    unsigned int bytesPerFrame;
    unsigned int bytesPerBlock;
    explicit operator bool() const { return ok; }
};

// Receives every block as bytes (a stream's frames in its format): frames
// frames, valid only during the call; runs on the driver's real-time thread.
typedef std::function<void(const unsigned char* block, int frames)> RawBlockFunction;

namespace detail {

// Every log line reaches the instance's own function through the pointer
// the C interface hands back (krasio_create_with_log).
inline void __cdecl deliver_log(const wchar_t* message, int level, void* user) {
    try {
        (*static_cast<const LogFunction*>(user))(message, static_cast<LogLevel>(level));
    } catch (...) {
    }
}

inline void __cdecl deliver_block(const unsigned char* block, int frames, void* user) {
    try {
        const BlockFunction& function = *static_cast<const BlockFunction*>(user);
        if (function) function(reinterpret_cast<const std::int16_t*>(block), frames);
    } catch (...) {
    }
}

inline std::wstring text_of(const wchar_t* field, std::size_t capacity) {
    std::size_t n = 0;
    while (n < capacity && field[n] != 0) ++n;
    return std::wstring(field, n);
}

}  // namespace detail

// One instance of the library (one TKrAsio), released when destroyed.
class Asio {
public:
    // An instance that logs nothing.
    Asio() : Asio(LogFunction(), 0) {}
    // An instance whose log lines go to log (any callable taking
    // (const wchar_t* message, LogLevel level)).
    template <typename Log>
    explicit Asio(Log log) : Asio(LogFunction(std::move(log)), 0) {}
    // Not from the block receiver: it would free the receiver that runs.
    ~Asio() { reset(); }

    Asio(Asio&& other) noexcept
        : handle_(other.handle_), logFunction_(std::move(other.logFunction_)),
          blockFunction_(std::move(other.blockFunction_)), retired_(std::move(other.retired_)),
          format_(other.format_) {
        other.handle_ = nullptr;
    }
    Asio& operator=(Asio&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = other.handle_;
            logFunction_ = std::move(other.logFunction_);
            blockFunction_ = std::move(other.blockFunction_);
            retired_ = std::move(other.retired_);
            format_ = other.format_;
            other.handle_ = nullptr;
        }
        return *this;
    }
    Asio(const Asio&) = delete;
    Asio& operator=(const Asio&) = delete;

    // The C handle, for the functions of krasio_c.h (null once moved from).
    krasio_instance* handle() const { return handle_; }

    // Number of installed drivers found at construction.
    int device_count() const {
        const int n = krasio_get_devices_count(handle_);
        return n > 0 ? n : 0;
    }
    // The installed devices (with allowAsio4All false, ASIO4ALL-style
    // wrappers are left out).
    std::vector<Device> devices(bool allowAsio4All = false) const {
        std::vector<Device> result;
        const int count = device_count();
        if (count == 0) return result;
        std::vector<KRASIO_DEVICE_INFO> raw(static_cast<std::size_t>(count));
        const int n = krasio_enumerate_devices(handle_, raw.data(), count, allowAsio4All ? 1 : 0);
        for (int i = 0; i < n && i < count; ++i) {
            Device d;
            d.id = raw[static_cast<std::size_t>(i)].id;
            d.name = detail::text_of(raw[static_cast<std::size_t>(i)].name, KRASIO_NAME_CHARS);
            result.push_back(d);
        }
        return result;
    }
    // The name of device index; empty when there is none (or, with
    // allowAsio4All false, when it is an ASIO4ALL-style wrapper).
    std::wstring device_name(int index, bool allowAsio4All = false) const {
        std::vector<wchar_t> buffer(KRASIO_NAME_CHARS, 0);
        if (krasio_get_device_name(handle_, buffer.data(), KRASIO_NAME_CHARS, index, allowAsio4All ? 1 : 0) != 0)
            return std::wstring();
        return detail::text_of(buffer.data(), buffer.size());
    }
    // Probes the named device for its rates and input channels on a thread
    // of its own, waiting at most timeoutMs (0: no limit). Only while no
    // device is loaded.
    DeviceData probe(const std::wstring& name, unsigned int timeoutMs) const {
        std::unique_ptr<KRASIO_DEVICE_INFO_EX> info(new KRASIO_DEVICE_INFO_EX());
        const std::size_t n = name.size() < KRASIO_NAME_CHARS - 1 ? name.size() : KRASIO_NAME_CHARS - 1;
        name.copy(info->device.name, n);
        info->device.name[n] = 0;
        DeviceData data;
        data.ok = krasio_get_device_data(handle_, info.get(), timeoutMs) == 0;
        for (unsigned int k = 0; k < info->frequencyCount && k < KRASIO_MAX_FREQUENCIES; ++k)
            data.rates.push_back(info->frequencies[k]);
        for (unsigned int k = 0; k < info->channelCount && k < KRASIO_MAX_CHANNELS; ++k) {
            Channel c;
            c.index = info->channels[k].index;
            c.name = detail::text_of(info->channels[k].name, KRASIO_NAME_CHARS);
            data.channels.push_back(c);
        }
        return data;
    }

    // Opens a device by its driver's CLSID or by its exact name.
    bool load_device(const GUID& id) { return krasio_load_device_by_id(handle_, &id) == 1; }
    bool load_device(const std::wstring& name) { return krasio_load_device_by_name(handle_, name.c_str()) == 1; }
    // Stops capture and closes the device.
    // Refused from the block receiver, which then keeps every receiver.
    void release_device() {
        if (krasio_release_device(handle_) == 0) retired_.clear();
    }

    // Prepares capture from input channel left (and right for stereo;
    // negative means none) at the rate asked for, or the nearest the
    // driver accepts.
    // On an instance already set up, init succeeds at once and reports the
    // stream set up before.
    StreamFormat init(int left, int right, unsigned int rate) {
        StreamFormat f;
        f.rate = rate;
        f.bytesPerBlock = -1;  // left alone when the instance was already set up
        f.ok = krasio_init(handle_, left, right, &f.rate, &f.bytesPerBlock) == 1;
        f.channels = left >= 0 && right >= 0 ? 2 : 1;
        if (!f.ok) {
            f.bytesPerBlock = 0;
        } else if (f.bytesPerBlock < 0) {
            f = format_;
        } else {
            format_ = f;
        }
        return f;
    }
    // Prepares capture of the given driver input channels (1 to 64, in
    // frame order; one may repeat) in a sample format at the rate asked
    // for, or the nearest the driver accepts. On an instance already set up
    // for the same stream it succeeds at once; for another it fails.
    Stream init_stream(SampleFormat format, const std::vector<int>& channels, unsigned int rate) {
        KRASIO_STREAM_CONFIG config = KRASIO_STREAM_CONFIG();
        config.size = sizeof(config);
        config.format = static_cast<unsigned int>(format);
        config.frequency = rate;
        // More than the record holds: the library refuses the count and says so.
        config.channelCount = static_cast<unsigned int>(channels.size());
        for (std::size_t i = 0; i < channels.size() && i < KRASIO_MAX_STREAM_CHANNELS; ++i)
            config.channels[i] = channels[i];
        return init_stream(config);
    }
    // The same from a configuration record filled by the host.
    Stream init_stream(const KRASIO_STREAM_CONFIG& config) {
        KRASIO_STREAM_INFO info = KRASIO_STREAM_INFO();
        info.size = sizeof(info);
        Stream s = Stream();
        s.ok = krasio_init_stream(handle_, &config, &info) == 1;
        s.rate = s.ok ? info.frequency : config.frequency;
        if (s.ok) {
            s.framesPerBlock = info.framesPerBlock;
            s.bytesPerFrame = info.bytesPerFrame;
            s.bytesPerBlock = info.bytesPerBlock;
        }
        return s;
    }
    // Registers a receiver of the blocks as bytes (any callable taking
    // (const unsigned char* block, int frames)), for streams of any format;
    // in every other way as set_callback.
    template <typename Raw>
    void set_raw_callback(Raw raw) {
        const RawBlockFunction function(std::move(raw));
        if (!function) {
            set_callback(BlockFunction());
            return;
        }
        set_callback([function](const std::int16_t* samples, int frames) {
            function(reinterpret_cast<const unsigned char*>(samples), frames);
        });
    }
    // Registers the block receiver (any callable taking (const
    // std::int16_t* samples, int frames)); after init, which clears it. It
    // may also be replaced during capture: the old one is kept until
    // capture stops, for a block that may still be in it.
    template <typename Block>
    void set_callback(Block block) {
        std::unique_ptr<BlockFunction> function(new BlockFunction(std::move(block)));
        krasio_set_callback(handle_, *function ? &detail::deliver_block : nullptr, function.get());
        // A block in progress may still be using the receiver it started
        // with: it is kept until capture stops.
        if (blockFunction_) retired_.push_back(std::move(blockFunction_));
        blockFunction_ = std::move(function);
    }
    // Starts the driver; blocks then arrive on the block receiver.
    bool start_capture() { return krasio_start_capture(handle_) == 1; }
    // Stops the driver and frees the stream; no block arrives after it
    // returns. init again before restarting.
    void stop_capture() {
        if (krasio_stop_capture(handle_) == 0) retired_.clear();
    }

    // The KRASIO_REQUEST_* bits the driver raised since the last call,
    // cleared by the call (0 for a moved-from object). Any thread, the block
    // receiver included.
    int take_driver_requests() {
        const int bits = krasio_take_driver_requests(handle_);
        return bits > 0 ? bits : 0;
    }
    // The clock-jump counters of the current or last capture (zero for a
    // moved-from object). Any thread, the block receiver included.
    KRASIO_CLOCK_JUMPS clock_jumps() const {
        KRASIO_CLOCK_JUMPS report = KRASIO_CLOCK_JUMPS();
        if (krasio_get_clock_jumps(handle_, &report) != 0) report = KRASIO_CLOCK_JUMPS();
        return report;
    }
    // The hidden-loss counters of the current or last capture (zero for a
    // moved-from object). Any thread, the block receiver included.
    KRASIO_HIDDEN_LOSSES hidden_losses() const {
        KRASIO_HIDDEN_LOSSES report = KRASIO_HIDDEN_LOSSES();
        if (krasio_get_hidden_losses(handle_, &report) != 0) report = KRASIO_HIDDEN_LOSSES();
        return report;
    }

private:
    // The log function lives on the heap, so the pointer the library holds
    // stays valid when the object moves.
    Asio(LogFunction log, int /*private*/) : handle_(nullptr) {
        if (log) {
            logFunction_.reset(new LogFunction(std::move(log)));
            handle_ = krasio_create_with_log(&detail::deliver_log, logFunction_.get());
        } else {
            handle_ = krasio_create(nullptr);
        }
        if (handle_ == nullptr) throw std::bad_alloc();
    }

    void reset() {
        if (handle_ != nullptr && krasio_destroy(handle_) != 0) {
            // Refused (from inside one of the instance's own callbacks): the
            // instance lives on and may still call the functions, which stay
            // alive with it.
            logFunction_.release();
            blockFunction_.release();
            for (std::size_t i = 0; i < retired_.size(); ++i) retired_[i].release();
        }
        handle_ = nullptr;
        logFunction_.reset();  // after the instance's last line
        blockFunction_.reset();
        retired_.clear();
    }

    krasio_instance* handle_;
    std::unique_ptr<LogFunction> logFunction_;
    std::unique_ptr<BlockFunction> blockFunction_;
    std::vector<std::unique_ptr<BlockFunction>> retired_;
    StreamFormat format_ = StreamFormat();  // of the last init that set a stream up
};

}  // namespace krasio

#endif  // KRASIO_HPP
