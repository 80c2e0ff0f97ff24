// The wrapper's own behaviour: move-only ownership, a log function per
// instance (any callable, state included), moved-from objects that fail
// safely, the limit on instances with a log function, and callbacks that
// throw. Built as C++11 and as C++20.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>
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

void the_number_of_logging_instances_is_bounded() {
    std::vector<krasio::Asio> many;
    bool refused = false;
    for (int i = 0; i < 64 && !refused; ++i) {
        try {
            many.push_back(krasio::Asio(Lines()));
        } catch (const krasio::Error&) {
            refused = true;
        }
    }
    CHECK(refused);
    CHECK(many.size() == static_cast<std::size_t>(krasio::detail::kLogSlots));
    // Instances without a log function need no slot.
    krasio::Asio quiet;
    CHECK(quiet.handle() != nullptr);
    // A freed slot serves again, and its new function gets the lines.
    many.pop_back();
    Lines again;
    krasio::Asio next(again);
    CHECK(again.has(L"TKrAsio::TKrAsio Enter"));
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

}  // namespace

int main() {
    version_is_the_builds();
    each_instance_logs_to_its_own_function();
    moves_carry_the_instance_and_its_log();
    the_number_of_logging_instances_is_bounded();
    a_throwing_log_function_does_not_escape();
    an_empty_function_means_no_receiver();
    std::printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
