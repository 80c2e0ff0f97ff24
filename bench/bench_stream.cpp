// Cost of one buffer switch's conversion of a stream of many channels
// (convert_stream): 1, 2, 8, 32 and 64 channels of Int32LSB or Float32LSB, at
// 64, 256 and 1024 frames, into each of the four output formats, with every
// kernel set the processor runs, set against memcpy of the same source bytes.
//
// Method. Each channel's driver half lies in one block of all halves, one
// after the other (each 64 bytes further on modulo 4 KiB than a whole number
// of pages would put it, as a driver that allocates them in one piece might).
// Each benchmark alternates batches of memcpy of every half into a copy and
// batches of convert_stream of the same halves, and keeps the fastest batch of
// each; the summary printed at the end gives, per input type, channel count,
// size and output format, the time of the set the library chooses, its ratio
// to memcpy, its time per channel, and the ratios of the other sets. Data:
// random integer samples, floats uniform in [-1, 1]; all buffers stay in
// cache; half a second of conversions before the first benchmark brings the
// core's clock up. --kernels=best limits the run to the set the library
// chooses. The avx512vbmi set runs the avx512 stream kernels and is not
// measured apart.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "capture/sample_format.h"
#include "capture/stream_convert.h"

using namespace krasio;

namespace {

struct Input {
    ASIOSampleTypeCode code;
    const char* name;
};

const Input kInputs[] = {{ASIOSTInt32LSB, "Int32LSB"}, {ASIOSTFloat32LSB, "Float32LSB"}};

struct Output {
    OutputFormat format;
    const char* name;
};

const Output kOutputs[] = {{OutputFormat::Int16, "int16"},
                           {OutputFormat::Int24, "int24"},
                           {OutputFormat::Int32, "int32"},
                           {OutputFormat::Float32, "float32"}};

const std::size_t kChannelCounts[] = {1, 2, 8, 32, 64};
const std::size_t kFrameCounts[] = {64, 256, 1024};

std::uint32_t next_random(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state;
}

void fill_samples(ASIOSampleTypeCode type, unsigned char* out, std::size_t n, std::uint32_t seed) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t r = next_random(seed);
        if (type == ASIOSTFloat32LSB) {
            const float v = static_cast<float>(r / 4294967296.0 * 2.0 - 1.0);
            std::memcpy(out + 4 * i, &v, 4);
        } else {
            std::memcpy(out + 4 * i, &r, 4);
        }
    }
}

// The halves of one stream, their copies and the output block, allocated
// before timing as set-up would.
struct Stream {
    std::size_t channels, frames, halfBytes;
    StreamConverter conv;
    bench::Arena arena;
    unsigned char* halves;
    unsigned char* copies;
    std::uint8_t* out;
    std::vector<const void*> sources;

    Stream(KernelSet set, ASIOSampleTypeCode type, OutputFormat format, std::size_t c, std::size_t n)
        : channels(c), frames(n), halfBytes(4 * n + 64), arena(3 * c * (4 * n + 64) + 4 * c * n) {
        const std::vector<ASIOSampleTypeCode> types(c, type);
        conv = *make_stream_converter(set, format, types.data(), c);
        halves = arena.place(c * halfBytes, 0);
        copies = arena.place(c * halfBytes, 2048);
        out = arena.place(c * n * output_sample_bytes(format), 1024);
        for (std::size_t k = 0; k < c; ++k) {
            fill_samples(type, halves + k * halfBytes, n, static_cast<std::uint32_t>(k + 1));
            sources.push_back(halves + k * halfBytes);
        }
    }

    void copy() {
        for (std::size_t k = 0; k < channels; ++k) std::memcpy(copies + k * halfBytes, halves + k * halfBytes, 4 * frames);
    }
    bool convert() { return convert_stream(conv, sources.data(), frames, out); }
};

// Alternating batches of both sides for the benchmark's run time; the
// counters keep the fastest batch of each, per call. On a shared machine
// other processes only ever add time, and a burst of them hits both sides
// alike, so the fastest batches give the steadiest ratio.
constexpr int kBatch = 32;

void bench_stream(benchmark::State& state, KernelSet set, ASIOSampleTypeCode type, OutputFormat format,
                  std::size_t channels, std::size_t frames) {
    using Clock = std::chrono::steady_clock;
    Stream stream(set, type, format, channels, frames);
    double bestCopy = 1e30, bestConvert = 1e30;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        for (int k = 0; k < kBatch; ++k) {
            stream.copy();
            benchmark::DoNotOptimize(stream.copies);
            benchmark::ClobberMemory();
        }
        const Clock::time_point t1 = Clock::now();
        for (int k = 0; k < kBatch; ++k) {
            benchmark::DoNotOptimize(stream.halves);
            if (!stream.convert()) state.SkipWithError("convert_stream refused the stream");
            benchmark::DoNotOptimize(stream.out);
            benchmark::ClobberMemory();
        }
        const Clock::time_point t2 = Clock::now();
        auto per_call = [](Clock::time_point a, Clock::time_point b) {
            return std::chrono::duration<double, std::nano>(b - a).count() / kBatch;
        };
        bestCopy = std::min(bestCopy, per_call(t0, t1));
        bestConvert = std::min(bestConvert, per_call(t1, t2));
    }
    state.counters["memcpy_ns"] = bestCopy;
    state.counters["convert_ns"] = bestConvert;
    state.counters["ratio"] = bestConvert / bestCopy;
}

std::string run_name(KernelSet set, const Input& in, const Output& out, std::size_t channels, std::size_t frames) {
    return std::string("stream-") + kernel_set_name(set) + "/" + in.name + "/" + out.name + "/" +
           std::to_string(channels) + "ch/" + std::to_string(frames);
}

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    struct Figures {
        double copy = 0, convert = 0;
    };
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            figures_[run.run_name.function_name] = {run.counters.at("memcpy_ns"), run.counters.at("convert_ns")};
        }
    }
    const Figures* figures_of(const std::string& name) const {
        const auto found = figures_.find(name);
        return found == figures_.end() ? nullptr : &found->second;
    }

private:
    std::map<std::string, Figures> figures_;
};

std::vector<KernelSet> sets_to_run(bool bestOnly) {
    std::vector<KernelSet> sets;
    for (KernelSet set : kKernelSets) {
        if (set == KernelSet::Avx512Vbmi && best_kernel_set() != KernelSet::Avx512Vbmi) continue;
        if (set == KernelSet::Avx512 && best_kernel_set() == KernelSet::Avx512Vbmi) continue;
        if (kernel_set_supported(set) && (!bestOnly || set == best_kernel_set())) sets.push_back(set);
    }
    return sets;
}

// Per row (input, channels, frames): memcpy, then per output format the
// time of the chosen set, its ratio to memcpy and its time per channel;
// then the ratios of the other sets, format by format.
void print_summary(const SummaryReporter& reporter, const std::vector<KernelSet>& sets) {
    const KernelSet best = sets.back();
    std::printf("\nprocessor: %s; kernel set the library chooses: %s\n", bench::processor_name().c_str(),
                kernel_set_name(best_kernel_set()));
    std::printf("convert_stream time (ns), its ratio to memcpy of the same source bytes, and ns per channel (%s);\n"
                "then the ratios of the other sets for int16 int24 int32 float32\n",
                kernel_set_name(best));
    std::printf("%-10s %4s %6s %9s", "input", "ch", "frames", "memcpy");
    for (const Output& out : kOutputs) std::printf(" | %-7s %6s %6s %6s", out.name, "ns", "ratio", "ns/ch");
    for (KernelSet set : sets) {
        if (set != best) std::printf(" | %-23s", kernel_set_name(set));
    }
    std::printf("\n");
    for (const Input& in : kInputs) {
        for (std::size_t c : kChannelCounts) {
            for (std::size_t n : kFrameCounts) {
                const SummaryReporter::Figures* first = reporter.figures_of(run_name(best, in, kOutputs[0], c, n));
                if (first == nullptr) continue;
                std::printf("%-10s %4zu %6zu %9.1f", in.name, c, n, first->copy);
                for (const Output& out : kOutputs) {
                    const SummaryReporter::Figures* f = reporter.figures_of(run_name(best, in, out, c, n));
                    if (f == nullptr) {
                        std::printf(" | %-7s %6s %6s %6s", "", "-", "-", "-");
                    } else {
                        std::printf(" | %-7s %6.0f %6.2f %6.1f", "", f->convert, f->convert / f->copy,
                                    f->convert / static_cast<double>(c));
                    }
                }
                for (KernelSet set : sets) {
                    if (set == best) continue;
                    std::printf(" |");
                    for (const Output& out : kOutputs) {
                        const SummaryReporter::Figures* f = reporter.figures_of(run_name(set, in, out, c, n));
                        if (f == nullptr) {
                            std::printf(" %5s", "-");
                        } else {
                            std::printf(" %5.2f", f->convert / f->copy);
                        }
                    }
                }
                std::printf("\n");
            }
        }
    }
}

// Keeps the core busy converting for a while before the first measurement,
// so that the first rows do not run while its clock is still rising.
void warm_up() {
    using Clock = std::chrono::steady_clock;
    Stream stream(best_kernel_set(), ASIOSTFloat32LSB, OutputFormat::Float32, 8, 1024);
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(500);
    while (Clock::now() < end) {
        for (int k = 0; k < kBatch; ++k) {
            stream.copy();
            benchmark::DoNotOptimize(stream.convert());
            benchmark::ClobberMemory();
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    const bool bestOnly = bench::take_kernels_best(argc, argv, args);
    const std::vector<KernelSet> sets = sets_to_run(bestOnly);
    for (const Input& in : kInputs) {
        for (const Output& out : kOutputs) {
            for (std::size_t c : kChannelCounts) {
                for (std::size_t n : kFrameCounts) {
                    for (KernelSet set : sets) {
                        benchmark::RegisterBenchmark(run_name(set, in, out, c, n).c_str(), bench_stream, set, in.code,
                                                     out.format, c, n)
                            ->MinTime(0.05);
                    }
                }
            }
        }
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    SummaryReporter reporter;
    warm_up();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    print_summary(reporter, sets);
    return 0;
}
