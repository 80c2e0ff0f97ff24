// Cost of one buffer switch's conversion and packing, for every convertible
// sample type, mono and stereo (two driver buffers of the same type), at
// 64, 256, 1024 and 4096 frames, with every kernel set the processor runs,
// set against memcpy of the same source bytes in the same run.
//
// Method. The kernels only read the driver's halves. Each benchmark
// alternates batches of memcpy of the source bytes (the halves) and batches
// of convert_and_pack on the same halves, and keeps the fastest batch of each
// (bench_pair); the summary printed at the end gives, per type and size, both
// times and ratio = convert / memcpy for every kernel set the processor runs.
// Data: random integer samples, floats uniform in [-1, 1]; all buffers stay
// in cache. --kernels=best limits the run to the set the library chooses.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "capture/capture_format.h"
#include "capture/sample_format.h"

using namespace krasio;

namespace {

struct TypeInfo {
    ASIOSampleTypeCode code;
    const char* name;
};

const TypeInfo kTypes[] = {
    {ASIOSTInt16LSB, "Int16LSB"},     {ASIOSTInt24LSB, "Int24LSB"},     {ASIOSTInt32LSB, "Int32LSB"},
    {ASIOSTFloat32LSB, "Float32LSB"}, {ASIOSTFloat64LSB, "Float64LSB"}, {ASIOSTInt32LSB16, "Int32LSB16"},
    {ASIOSTInt32LSB18, "Int32LSB18"}, {ASIOSTInt32LSB20, "Int32LSB20"}, {ASIOSTInt32LSB24, "Int32LSB24"},
    {ASIOSTInt16MSB, "Int16MSB"},     {ASIOSTInt24MSB, "Int24MSB"},     {ASIOSTInt32MSB, "Int32MSB"},
    {ASIOSTFloat32MSB, "Float32MSB"}, {ASIOSTFloat64MSB, "Float64MSB"}, {ASIOSTInt32MSB16, "Int32MSB16"},
    {ASIOSTInt32MSB18, "Int32MSB18"}, {ASIOSTInt32MSB20, "Int32MSB20"}, {ASIOSTInt32MSB24, "Int32MSB24"},
};

const std::size_t kFrameCounts[] = {64, 256, 1024, 4096};

std::uint32_t next_random(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state;
}

// n samples of the type as a driver would deliver them.
std::vector<unsigned char> make_samples(ASIOSampleTypeCode type, std::size_t n, std::uint32_t seed) {
    const std::size_t size = bytes_per_sample(type);
    std::vector<unsigned char> out(n * size);
    const bool big = byte_order_class(type) == kBigEndianClass;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char sample[8];
        if (type == ASIOSTFloat32LSB || type == ASIOSTFloat32MSB) {
            const float v = static_cast<float>(next_random(seed) / 4294967296.0 * 2.0 - 1.0);
            std::memcpy(sample, &v, 4);
        } else if (type == ASIOSTFloat64LSB || type == ASIOSTFloat64MSB) {
            const double v = next_random(seed) / 4294967296.0 * 2.0 - 1.0;
            std::memcpy(sample, &v, 8);
        } else {
            const std::uint32_t r = next_random(seed);
            std::memcpy(sample, &r, 4);
        }
        for (std::size_t b = 0; b < size; ++b) out[i * size + b] = big ? sample[size - 1 - b] : sample[b];
    }
    return out;
}

// All blocks of one stream in one arena, each at its own offset modulo
// 4 KiB: the halves the driver fills (read by the conversion) at 0 and
// 1 KiB, the copies memcpy writes at 2 and 3 KiB, the PCM block at 1.5 KiB.
// Loads that follow stores to an address equal modulo 4 KiB stall on many
// processors (glibc's memcpy runs many times slower on some AMD processors
// when the destination lies a little above the source), which neighbouring
// heap blocks would provoke at random from one run to the next.
class Arena {
public:
    explicit Arena(std::size_t bytes) : storage_(bytes + 5 * 8192) {}
    unsigned char* place(std::size_t bytes, std::size_t offset) {
        std::uintptr_t at = reinterpret_cast<std::uintptr_t>(storage_.data()) + used_;
        at = (at + 4095) / 4096 * 4096 + offset;
        used_ = at - reinterpret_cast<std::uintptr_t>(storage_.data()) + bytes;
        return reinterpret_cast<unsigned char*>(at);
    }

private:
    std::vector<unsigned char> storage_;
    std::size_t used_ = 0;
};

struct Half {
    unsigned char* work = nullptr;
    const unsigned char* pristine = nullptr;
    std::size_t bytes = 0;

    Half(Arena& arena, const std::vector<unsigned char>& samples, std::size_t offset) : bytes(samples.size()) {
        unsigned char* copy = arena.place(bytes, offset);
        std::memcpy(copy, samples.data(), bytes);
        pristine = copy;
        work = arena.place(bytes, offset + 2048);
    }
    void copy() { std::memcpy(work, pristine, bytes); }
};

// The blocks of one stream, allocated before timing as Init would.
struct Stream {
    std::size_t frames;
    bool stereo;
    CaptureFormat format;
    Arena arena;
    Half left, right;
    std::vector<std::int32_t> leftScratch, rightScratch;
    std::uint8_t* pcm;

    Stream(KernelSet set, ASIOSampleTypeCode type, std::size_t n, bool twoChannels)
        : frames(n),
          stereo(twoChannels),
          arena(5 * 8 * n),
          left(arena, make_samples(type, n, 1), 0),
          right(arena, twoChannels ? make_samples(type, n, 2) : std::vector<unsigned char>(), 1024) {
        const CaptureLayout layout = stereo ? CaptureLayout::StereoTwoBuffers : CaptureLayout::Mono;
        format = *make_capture_format(set, layout, type, stereo ? std::optional<ASIOSampleTypeCode>(type) : std::nullopt);
        leftScratch.resize(n);
        if (stereo) rightScratch.resize(n);
        pcm = arena.place(n * pcm_frame_bytes(layout), 1536);
    }

    void copy() {
        left.copy();
        if (stereo) right.copy();
    }

    bool convert() {
        return convert_and_pack(format, leftScratch.data(), stereo ? rightScratch.data() : nullptr,
                                const_cast<unsigned char*>(left.pristine),
                                stereo ? const_cast<unsigned char*>(right.pristine) : nullptr, frames, pcm);
    }
};

// One benchmark per kernel set, type, layout and size times both sides in
// alternating batches: kBatch copies of the source bytes, then kBatch
// conversions of the same halves, again and again for the benchmark's run
// time. The counters keep the fastest batch of each side, per call. On a
// shared machine other processes only ever add time, and a burst of them
// hits both sides alike, so the fastest batches give the steadiest ratio.
constexpr int kBatch = 64;

void bench_pair(benchmark::State& state, KernelSet set, ASIOSampleTypeCode type, std::size_t n, bool stereo) {
    using Clock = std::chrono::steady_clock;
    Stream stream(set, type, n, stereo);
    double bestCopy = 1e30, bestConvert = 1e30;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        for (int k = 0; k < kBatch; ++k) {
            stream.copy();
            benchmark::DoNotOptimize(stream.left.work);
            benchmark::DoNotOptimize(stream.right.work);
            benchmark::ClobberMemory();
        }
        const Clock::time_point t1 = Clock::now();
        for (int k = 0; k < kBatch; ++k) {
            benchmark::DoNotOptimize(stream.left.pristine);
            if (!stream.convert()) state.SkipWithError("convert_and_pack refused the stream");
            benchmark::DoNotOptimize(stream.pcm);
            benchmark::ClobberMemory();
        }
        const Clock::time_point t2 = Clock::now();
        bestCopy = std::min(bestCopy, std::chrono::duration<double, std::nano>(t1 - t0).count() / kBatch);
        bestConvert = std::min(bestConvert, std::chrono::duration<double, std::nano>(t2 - t1).count() / kBatch);
    }
    state.counters["memcpy_ns"] = bestCopy;
    state.counters["convert_ns"] = bestConvert;
    state.counters["ratio"] = bestConvert / bestCopy;
}

std::string run_name(const std::string& kind, const TypeInfo& type, bool stereo, std::size_t n) {
    return kind + "/" + type.name + "/" + (stereo ? "stereo" : "mono") + "/" + std::to_string(n);
}

// The console output, plus the counters of every run by name for the
// summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            Figures& f = figures_[run.run_name.function_name];
            f.copy = run.counters.at("memcpy_ns");
            f.convert = run.counters.at("convert_ns");
            f.found = true;
        }
    }

    bool figures_of(const std::string& name, double& copy, double& convert) const {
        const auto found = figures_.find(name);
        if (found == figures_.end() || !found->second.found) return false;
        copy = found->second.copy;
        convert = found->second.convert;
        return true;
    }

private:
    struct Figures {
        double copy = 0, convert = 0;
        bool found = false;
    };
    std::map<std::string, Figures> figures_;
};

std::vector<KernelSet> sets_to_run(bool bestOnly) {
    std::vector<KernelSet> sets;
    for (KernelSet set : kKernelSets) {
        if (kernel_set_supported(set) && (!bestOnly || set == best_kernel_set())) sets.push_back(set);
    }
    return sets;
}

std::string pair_name(KernelSet set) { return std::string("pair-") + kernel_set_name(set); }

void print_summary(const SummaryReporter& reporter, const std::vector<KernelSet>& sets) {
    std::printf("\nconvert+pack time and its ratio to memcpy of the same source bytes, measured alongside (ns);\n"
                "memcpy_ns is that of the %s run, which the library uses\n",
                kernel_set_name(best_kernel_set()));
    std::printf("%-11s %-7s %6s %10s", "type", "layout", "frames", "memcpy_ns");
    for (KernelSet set : sets) std::printf(" %10s %6s", kernel_set_name(set), "ratio");
    std::printf("\n");
    for (const TypeInfo& type : kTypes) {
        for (bool stereo : {false, true}) {
            for (std::size_t n : kFrameCounts) {
                double copy = 0, work = 0;
                if (!reporter.figures_of(run_name(pair_name(sets.back()), type, stereo, n), copy, work)) continue;
                std::printf("%-11s %-7s %6zu %10.1f", type.name, stereo ? "stereo" : "mono", n, copy);
                for (KernelSet set : sets) {
                    if (reporter.figures_of(run_name(pair_name(set), type, stereo, n), copy, work)) {
                        std::printf(" %10.1f %6.2f", work, work / copy);
                    } else {
                        std::printf(" %10s %6s", "-", "-");
                    }
                }
                std::printf("\n");
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool bestOnly = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--kernels=best") == 0) {
            bestOnly = true;
        } else {
            args.push_back(argv[i]);
        }
    }
    const std::vector<KernelSet> sets = sets_to_run(bestOnly);
    for (const TypeInfo& type : kTypes) {
        for (bool stereo : {false, true}) {
            for (std::size_t n : kFrameCounts) {
                for (KernelSet set : sets) {
                    benchmark::RegisterBenchmark(run_name(pair_name(set), type, stereo, n).c_str(), bench_pair, set,
                                                 type.code, n, stereo)
                        ->MinTime(0.1);
                }
            }
        }
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    print_summary(reporter, sets);
    return 0;
}
