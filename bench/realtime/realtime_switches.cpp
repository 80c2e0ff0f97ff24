// Real-time measurement: captures from the simulated driver in paced mode
// (one buffer switch every frames / rate seconds, on deadlines fixed from the
// start) through the DLL, stamps the arrival of every block at the data
// callback with the performance counter, and reports how regularly the
// blocks came: intervals, late switches (more than half a period after the
// previous one was due) and missed switches (periods in which no block came).
//
//   krasio-realtime [--seconds S] [--rate HZ] [--frames N]
//   defaults: 600 s, 48000 Hz, 64 frames
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include "krasio.h"
#include "krsim.h"

namespace {

struct Options {
    long seconds = 600;
    long rate = 48000;
    long frames = 64;
};

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        long* target = nullptr;
        if (std::strcmp(argv[i], "--seconds") == 0) target = &options.seconds;
        if (std::strcmp(argv[i], "--rate") == 0) target = &options.rate;
        if (std::strcmp(argv[i], "--frames") == 0) target = &options.frames;
        if (target == nullptr || i + 1 >= argc) return false;
        char* end = nullptr;
        *target = std::strtol(argv[++i], &end, 10);
        if (*end != '\0' || *target <= 0) return false;
    }
    return true;
}

// Filled on the driver's thread; read by the main thread after the stop
// (or, for the count alone, while running).
struct Arrivals {
    std::vector<long long> ticks;  // performance counter at each callback, preallocated
    std::atomic<std::size_t> count{0};
    std::atomic<std::size_t> wrongSize{0};
    long frames = 0;
};

void on_block(const unsigned char*, long frames, void* user) {
    Arrivals& a = *static_cast<Arrivals*>(user);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const std::size_t k = a.count.load(std::memory_order_relaxed);
    if (k < a.ticks.size()) a.ticks[k] = now.QuadPart;
    if (frames != a.frames) a.wrongSize.fetch_add(1, std::memory_order_relaxed);
    a.count.store(k + 1, std::memory_order_release);
}

void on_log(const wchar_t* message, int level, int) {
    if (level >= KRASIO_LOG_WARNING) std::fwprintf(stderr, L"krasio: %ls\n", message);
}

struct Figures {
    std::size_t blocks = 0;
    long long due = 0;          // switches the clock owed between the first deadline and the last block
    long long missed = 0;       // due but never delivered
    std::size_t restarts = 0;   // times the clock fell more than four periods behind and started afresh
    std::size_t late = 0;       // blocks more than half a period after their deadline
    std::size_t latePeriod = 0; // ... more than a whole period
    double lateness50 = 0, lateness99 = 0, lateness999 = 0, latenessMax = 0;  // microseconds
    double interval50 = 0, interval99 = 0, intervalMin = 0, intervalMax = 0, intervalMean = 0;
};

double quantile(std::vector<double>& v, double q) {
    return v.empty() ? 0.0 : v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

// The paced clock makes switch k of a run at its deadline start + (k + 1)
// periods or later, never earlier, and starts a new schedule when it falls
// more than four periods behind. So, per stretch without such a restart,
// the schedule is the earliest one every arrival fits: base = min(t_k - k P),
// and a block's lateness is t_k - (base + k P).
Figures analyse(const std::vector<long long>& ticks, std::size_t n, double tickHz, double periodUs) {
    Figures f;
    f.blocks = n;
    if (n == 0) return f;
    std::vector<double> t(n);
    for (std::size_t k = 0; k < n; ++k) t[k] = static_cast<double>(ticks[k] - ticks[0]) * 1e6 / tickHz;

    std::vector<double> lateness;
    lateness.reserve(n);
    std::size_t first = 0;
    double firstBase = 0;
    while (first < n) {
        // Grow the stretch while no arrival is so late that the clock must
        // have restarted.
        double base = t[first];
        std::size_t end = first + 1;
        for (; end < n; ++end) {
            const double offset = t[end] - static_cast<double>(end - first) * periodUs;
            if (offset - base > 4.5 * periodUs) break;
            base = std::min(base, offset);
        }
        if (first == 0) firstBase = base;
        for (std::size_t k = first; k < end; ++k) {
            lateness.push_back(t[k] - (base + static_cast<double>(k - first) * periodUs));
        }
        if (end < n) ++f.restarts;
        first = end;
    }
    for (double l : lateness) {
        f.late += l > 0.5 * periodUs;
        f.latePeriod += l > periodUs;
    }
    f.due = static_cast<long long>(std::floor((t[n - 1] - firstBase) / periodUs)) + 1;
    f.missed = std::max(0LL, f.due - static_cast<long long>(n));

    std::sort(lateness.begin(), lateness.end());
    f.lateness50 = quantile(lateness, 0.5);
    f.lateness99 = quantile(lateness, 0.99);
    f.lateness999 = quantile(lateness, 0.999);
    f.latenessMax = lateness.back();

    if (n > 1) {
        std::vector<double> intervals(n - 1);
        for (std::size_t k = 1; k < n; ++k) intervals[k - 1] = t[k] - t[k - 1];
        f.intervalMean = t[n - 1] / static_cast<double>(n - 1);
        std::sort(intervals.begin(), intervals.end());
        f.intervalMin = intervals.front();
        f.intervalMax = intervals.back();
        f.interval50 = quantile(intervals, 0.5);
        f.interval99 = quantile(intervals, 0.99);
    }
    return f;
}

bool set_paced_profile(const KrSimApi& sim, const Options& options) {
    const GUID clsid = KrSimClassGuid(0);
    KrSimProfile profile;
    if (!sim.GetProfile(&clsid, &profile)) return false;
    profile.clockMode = KRSIM_CLOCK_PACED;
    profile.rateCount = 1;
    profile.rates[0] = static_cast<double>(options.rate);
    profile.initialRate = static_cast<double>(options.rate);
    profile.bufferGranularity = 0;  // only the preferred size
    profile.bufferMin = options.frames;
    profile.bufferMax = options.frames;
    profile.bufferPreferred = options.frames;
    if (profile.inputCount < 2) profile.inputCount = 2;
    return sim.SetProfile(&clsid, &profile) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: krasio-realtime [--seconds S] [--rate HZ] [--frames N]\n");
        return 2;
    }
    KrSimApi sim;
    if (!KrSimLoadApi(&sim)) {
        std::fprintf(stderr, "the simulated driver is not registered (run scripts/realtime.sh)\n");
        return 1;
    }
    if (!set_paced_profile(sim, options)) {
        std::fprintf(stderr, "the simulator refused the paced profile (%ld Hz, %ld frames)\n", options.rate,
                     options.frames);
        return 1;
    }

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const double tickHz = static_cast<double>(frequency.QuadPart);
    const double periodUs = 1e6 * static_cast<double>(options.frames) / static_cast<double>(options.rate);

    Arrivals arrivals;
    arrivals.frames = options.frames;
    const double expectedBlocks = static_cast<double>(options.seconds) * options.rate / options.frames;
    arrivals.ticks.assign(static_cast<std::size_t>(expectedBlocks * 1.05) + 1000, 0);

    int status = 0;
    {
        TKrAsio asio(&on_log);
        unsigned int rate = static_cast<unsigned int>(options.rate);
        long bytesPerBlock = 0;
        if (!asio.LoadDeviceByName(KrSimClassName(0)) || !asio.Init(0, 1, rate, &bytesPerBlock)) {
            std::fprintf(stderr, "could not open and set up the simulated driver\n");
            return 1;
        }
        if (rate != static_cast<unsigned int>(options.rate) || bytesPerBlock != 4 * options.frames) {
            std::fprintf(stderr, "the stream runs at %u Hz with %ld bytes per block, not as asked\n", rate,
                         bytesPerBlock);
            return 1;
        }
        asio.SetCallback(&on_block, &arrivals);
        std::printf("paced capture: %ld Hz, %ld frames (period %.1f us), stereo, %ld s\n", options.rate,
                    options.frames, periodUs, options.seconds);
        std::fflush(stdout);
        if (!asio.StartCapture()) {
            std::fprintf(stderr, "StartCapture failed\n");
            return 1;
        }
        const long report = options.seconds >= 120 ? 60 : 10;
        for (long s = 1; s <= options.seconds; ++s) {
            Sleep(1000);
            if (s % report == 0 && s < options.seconds) {
                const std::size_t n = std::min(arrivals.count.load(std::memory_order_acquire), arrivals.ticks.size());
                const Figures f = analyse(arrivals.ticks, n, tickHz, periodUs);
                std::printf("  %4ld s: %zu blocks, %zu late, %lld missed, latest %.0f us after its deadline\n", s,
                            f.blocks, f.late, f.missed, f.latenessMax);
                std::fflush(stdout);
            }
        }
        const GUID clsid = KrSimClassGuid(0);
        KrSimClockInfo clock{};
        const bool haveClock = sim.Clock(&clsid, &clock) != 0;
        asio.StopCapture();

        const std::size_t received = arrivals.count.load(std::memory_order_acquire);
        const std::size_t n = std::min(received, arrivals.ticks.size());
        const Figures f = analyse(arrivals.ticks, n, tickHz, periodUs);
        std::printf("blocks received: %zu, driver switches at the stop: %lld, blocks of a wrong size: %zu\n",
                    received, haveClock ? clock.switches : -1LL, arrivals.wrongSize.load());
        std::printf("switches due: %lld; missed: %lld; clock restarts (fell 4 periods behind): %zu\n", f.due,
                    f.missed, f.restarts);
        std::printf("late (after deadline + half a period): %zu (%.3f%%); later than a whole period: %zu\n", f.late,
                    n > 0 ? 100.0 * static_cast<double>(f.late) / static_cast<double>(n) : 0.0, f.latePeriod);
        std::printf("lateness after the deadline (us): median %.1f, p99 %.1f, p99.9 %.1f, max %.1f\n", f.lateness50,
                    f.lateness99, f.lateness999, f.latenessMax);
        std::printf("intervals (us): min %.1f, median %.1f, mean %.2f, p99 %.1f, max %.1f\n", f.intervalMin,
                    f.interval50, f.intervalMean, f.interval99, f.intervalMax);
        if (received > arrivals.ticks.size()) std::printf("(only the first %zu arrivals were timed)\n", n);
        if (arrivals.wrongSize.load() != 0) status = 1;
    }
    KrSimUnloadApi(&sim);
    return status;
}
