// The wrapper's own behaviour: move-only ownership, a log function per
// instance (any callable, state included), moved-from objects that fail
// safely, many instances with log functions at once, and callbacks that
// throw. Built as C++11 and as C++20.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "krasio.hpp"

namespace {

int failures = 0;

void check(bool ok, const char* what, int line) {
    if (!ok) {
        ++failures;
        std::printf("FAILED (line %d): %s\n", line, what);
    }
}
#define CHECK(expr) check((expr), #expr, __LINE__)

static_assert(!std::is_copy_constructible<krasio::Asio>::value, "move-only");
static_assert(!std::is_copy_assignable<krasio::Asio>::value, "move-only");
static_assert(std::is_nothrow_move_constructible<krasio::Asio>::value, "cheap moves");
static_assert(std::is_nothrow_move_assignable<krasio::Asio>::value, "cheap moves");

// A log function with state of its own: the lines it received.
struct Lines {
    std::shared_ptr<std::vector<std::wstring>> lines = std::make_shared<std::vector<std::wstring>>();
    void operator()(const wchar_t* message, krasio::LogLevel) const { lines->push_back(message); }
    bool has(const std::wstring& text) const {
        for (const std::wstring& line : *lines)
            if (line == text) return true;
        return false;
    }
};

void version_is_the_builds() { CHECK(krasio::version() == KRASIO_EXPECTED_VERSION); }

void each_instance_logs_to_its_own_function() {
    Lines a, b;
    krasio::Asio first(a);
    krasio::Asio second(b);
    CHECK(a.has(L"TKrAsio::TKrAsio Exit"));
    CHECK(b.has(L"TKrAsio::TKrAsio Exit"));
    const std::size_t before = b.lines->size();
    CHECK(!first.load_device(L"No Such Device"));
    CHECK(a.has(L"TKrAsio::LoadDeviceByName Enter, device name: 'No Such Device'"));
    CHECK(b.lines->size() == before);
}

void moves_carry_the_instance_and_its_log() {
    Lines a;
    krasio::Asio first(a);
    krasio_instance* handle = first.handle();
    krasio::Asio second(std::move(first));
    CHECK(second.handle() == handle);
    CHECK(first.handle() == nullptr);
    // A moved-from object fails every call and logs nothing.
    const std::size_t before = a.lines->size();
    CHECK(first.device_count() == 0);
    CHECK(first.devices().empty());
    CHECK(first.device_name(0, true).empty());
    CHECK(!first.load_device(L"KrAsio Simulator"));
    CHECK(!first.init(0, 1, 48000));
    CHECK(!first.init_stream(krasio::SampleFormat::Int24, std::vector<int>(1, 0), 48000));
    CHECK(!first.start_capture());
    CHECK(first.take_driver_requests() == 0);
    CHECK(first.clock_jumps().jumps == 0);
    CHECK(first.hidden_losses().losses == 0 && first.hidden_losses().framesLost == 0);
    first.stop_capture();
    first.release_device();
    CHECK(a.lines->size() == before);
    // The log function went with the instance.
    CHECK(!second.load_device(L"No Such Device"));
    CHECK(a.lines->size() > before);

    // Assigning over an instance destroys it first.
    Lines c;
    krasio::Asio third(c);
    third = std::move(second);
    CHECK(c.has(L"TKrAsio::~TKrAsio Exit"));
    CHECK(third.handle() == handle);
}

// Each instance's lines reach its own function, however many are alive at
// once, and the vector's reallocations (moves) keep the routing.
// Destroyed from inside its own log callback, the instance refuses and lives
// on; the wrapper must keep the log function it still calls.
struct Holder {
    std::unique_ptr<krasio::Asio> asio;
    bool functionGone = false;
    int linesAfterReset = 0;
    bool reset = false;
};
struct ResettingLog {
    Holder* holder;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    ~ResettingLog() {
        if (alive.use_count() == 1) holder->functionGone = true;
    }
    void operator()(const wchar_t* message, krasio::LogLevel) const {
        if (holder->reset) ++holder->linesAfterReset;
        if (!holder->reset && std::wstring(message).find(L"LoadDeviceByName Enter") != std::wstring::npos) {
            holder->reset = true;
            holder->asio.reset();  // ~Asio from inside the callback: refused
        }
    }
};

void destroyed_from_its_log_callback_keeps_the_log_function() {
    Holder holder;
    ResettingLog log;
    log.holder = &holder;
    holder.asio.reset(new krasio::Asio(std::move(log)));
    krasio::Asio* asio = holder.asio.get();
    asio->load_device(L"No Such Device");  // logs on after its instance was refused destruction
    CHECK(holder.reset);
    CHECK(holder.asio == nullptr);
    CHECK(holder.linesAfterReset > 0);
    CHECK(!holder.functionGone);
}

void a_hundred_logging_instances_each_get_their_own_lines() {
    const int kInstances = 100;
    std::vector<Lines> logs(kInstances);
    std::vector<krasio::Asio> many;
    for (int i = 0; i < kInstances; ++i) many.push_back(krasio::Asio(logs[static_cast<std::size_t>(i)]));
    for (int i = 0; i < kInstances; ++i) {
        const std::wstring name = L"No Such Device " + std::to_wstring(i);
        CHECK(!many[static_cast<std::size_t>(i)].load_device(name));
    }
    for (int i = 0; i < kInstances; ++i) {
        const Lines& own = logs[static_cast<std::size_t>(i)];
        CHECK(own.has(L"TKrAsio::TKrAsio Enter"));
        int loads = 0;
        for (const std::wstring& line : *own.lines)
            if (line.find(L"TKrAsio::LoadDeviceByName Enter") == 0) ++loads;
        CHECK(loads == 1);
        CHECK(own.has(L"TKrAsio::LoadDeviceByName Enter, device name: 'No Such Device " + std::to_wstring(i) + L"'"));
    }
    // Destroying one ends its lines there and leaves the others' alone.
    many.erase(many.begin() + 50);
    CHECK(logs[50].has(L"TKrAsio::~TKrAsio Exit"));
    CHECK(!logs[51].has(L"TKrAsio::~TKrAsio Enter"));
    const std::size_t before = logs[51].lines->size();
    CHECK(!many[50].load_device(L"Still Here"));
    CHECK(logs[51].has(L"TKrAsio::LoadDeviceByName Enter, device name: 'Still Here'"));
    CHECK(logs[51].lines->size() > before);
}

void a_throwing_log_function_does_not_escape() {
    int calls = 0;
    krasio::Asio asio([&calls](const wchar_t*, krasio::LogLevel) {
        ++calls;
        throw std::runtime_error("host failure");
    });
    CHECK(!asio.load_device(L"No Such Device"));
    CHECK(calls > 2);
}

void an_empty_function_means_no_receiver() {
    krasio::Asio asio{krasio::LogFunction()};
    CHECK(asio.handle() != nullptr);
    asio.set_callback(krasio::BlockFunction());
    CHECK(!asio.start_capture());
}

// The record holds 64 channels: a longer list is not cut short but
// refused by the library, which says why.
void init_stream_passes_on_what_the_library_refuses() {
    Lines a;
    krasio::Asio asio(a);
    const krasio::Stream s = asio.init_stream(krasio::SampleFormat::Int24, std::vector<int>(65, 0), 44100);
    CHECK(!s);
    CHECK(s.rate == 44100);
    CHECK(s.framesPerBlock == 0 && s.bytesPerFrame == 0 && s.bytesPerBlock == 0);
    CHECK(a.has(L"TKrAsio::InitStream Exit with false, channelCount 65 is not 1 to 64"));
    CHECK(!asio.init_stream(krasio::SampleFormat::Float32, std::vector<int>(1, 0), 48000));
    CHECK(a.has(L"TKrAsio::InitStream Exit with false, no device loaded"));
    asio.set_raw_callback(krasio::RawBlockFunction());
    CHECK(!asio.start_capture());
}

}  // namespace

int main() {
    version_is_the_builds();
    each_instance_logs_to_its_own_function();
    moves_carry_the_instance_and_its_log();
    a_hundred_logging_instances_each_get_their_own_lines();
    destroyed_from_its_log_callback_keeps_the_log_function();
    a_throwing_log_function_does_not_escape();
    an_empty_function_means_no_receiver();
    init_stream_passes_on_what_the_library_refuses();
    std::printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
