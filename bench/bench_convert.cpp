// Cost of one buffer switch's conversion and packing, for every convertible
// sample type, mono and stereo (two driver buffers of the same type), at
// 64, 256, 1024 and 4096 frames, with every kernel set the processor runs,
// set against memcpy of the same source bytes in the same run.
//
// Method. The kernels only read the driver's halves, so the "convert"
// benchmark times convert_and_pack alone; the "memcpy" benchmark next to it
// copies the same source bytes (the halves) once. The summary printed at the
// end gives, per type and size, both times and ratio = convert / memcpy.
// Data: random integer samples, floats uniform in [-1, 1]; all buffers stay
// in cache. Each benchmark runs for 0.05 s unless --benchmark_min_time says
// otherwise; --kernels=best limits the run to the set the library chooses.
#include <benchmark/benchmark.h>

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

// A driver buffer half and its pristine copy, in one block: the copy lies
// above the half, 2 KiB past a multiple of 4 KiB. glibc's memcpy runs many
// times slower on some AMD processors when the destination lies a little
// above the source modulo 4 KiB, as two neighbouring heap blocks do; that
// would swamp both figures with an artefact of the test's own placement.
struct Half {
    std::vector<unsigned char> storage;
    unsigned char* work = nullptr;
    const unsigned char* pristine = nullptr;
    std::size_t bytes = 0;

    explicit Half(const std::vector<unsigned char>& samples) : bytes(samples.size()) {
        const std::size_t gap = (bytes + 4095) / 4096 * 4096 + 2048;
        storage.resize(64 + gap + bytes);
        const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(storage.data()) % 64;
        work = storage.data() + (misalignment == 0 ? 0 : 64 - misalignment);
        unsigned char* copy = work + gap;
        std::memcpy(copy, samples.data(), bytes);
        pristine = copy;
    }
    void copy() { std::memcpy(work, pristine, bytes); }
};

// The blocks of one stream, allocated before timing as Init would.
struct Stream {
    std::size_t frames;
    bool stereo;
    CaptureFormat format;
    Half left, right;
    std::vector<std::int32_t> leftScratch, rightScratch;
    std::vector<std::uint8_t> pcm;

    Stream(KernelSet set, ASIOSampleTypeCode type, std::size_t n, bool twoChannels)
        : frames(n),
          stereo(twoChannels),
          left(make_samples(type, n, 1)),
          right(twoChannels ? make_samples(type, n, 2) : std::vector<unsigned char>()) {
        const CaptureLayout layout = stereo ? CaptureLayout::StereoTwoBuffers : CaptureLayout::Mono;
        format = *make_capture_format(set, layout, type, stereo ? std::optional<ASIOSampleTypeCode>(type) : std::nullopt);
        leftScratch.resize(n);
        if (stereo) rightScratch.resize(n);
        pcm.resize(n * pcm_frame_bytes(layout));
    }

    void copy() {
        left.copy();
        if (stereo) right.copy();
    }

    bool convert() {
        return convert_and_pack(format, leftScratch.data(), stereo ? rightScratch.data() : nullptr,
                                const_cast<unsigned char*>(left.pristine),
                                stereo ? const_cast<unsigned char*>(right.pristine) : nullptr, frames, pcm.data());
    }
};

void bench_memcpy(benchmark::State& state, ASIOSampleTypeCode type, std::size_t n, bool stereo) {
    Stream stream(KernelSet::Sse2, type, n, stereo);
    for (auto _ : state) {
        stream.copy();
        benchmark::DoNotOptimize(stream.left.work);
        benchmark::DoNotOptimize(stream.right.work);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(stream.left.bytes + stream.right.bytes));
}

void bench_convert(benchmark::State& state, KernelSet set, ASIOSampleTypeCode type, std::size_t n, bool stereo) {
    Stream stream(set, type, n, stereo);
    for (auto _ : state) {
        benchmark::DoNotOptimize(stream.left.pristine);
        if (!stream.convert()) {
            state.SkipWithError("convert_and_pack refused the stream");
            break;
        }
        benchmark::DoNotOptimize(stream.pcm.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(n));
}

std::string run_name(const std::string& kind, const TypeInfo& type, bool stereo, std::size_t n) {
    return kind + "/" + type.name + "/" + (stereo ? "stereo" : "mono") + "/" + std::to_string(n);
}

// The console output, plus the mean real time of every run by name for the
// summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            Mean& mean = times_[run.run_name.function_name];
            mean.sum += run.GetAdjustedRealTime() * to_ns(run.time_unit);
            mean.count += 1;
        }
    }

    bool time_of(const std::string& name, double& ns) const {
        const auto found = times_.find(name);
        if (found == times_.end() || found->second.count == 0) return false;
        ns = found->second.sum / found->second.count;
        return true;
    }

private:
    struct Mean {
        double sum = 0;
        int count = 0;
    };
    static double to_ns(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kSecond: return 1e9;
            case benchmark::kMillisecond: return 1e6;
            case benchmark::kMicrosecond: return 1e3;
            default: return 1.0;
        }
    }
    std::map<std::string, Mean> times_;
};

std::vector<KernelSet> sets_to_run(bool bestOnly) {
    std::vector<KernelSet> sets;
    for (KernelSet set : kKernelSets) {
        if (kernel_set_supported(set) && (!bestOnly || set == best_kernel_set())) sets.push_back(set);
    }
    return sets;
}

std::string convert_name(KernelSet set) { return std::string("convert-") + kernel_set_name(set); }

void print_summary(const SummaryReporter& reporter, const std::vector<KernelSet>& sets) {
    std::printf("\nconvert+pack time / memcpy of the same source bytes (ns); the library uses %s\n",
                kernel_set_name(best_kernel_set()));
    std::printf("%-11s %-7s %6s %10s", "type", "layout", "frames", "memcpy_ns");
    for (KernelSet set : sets) std::printf(" %10s %6s", kernel_set_name(set), "ratio");
    std::printf("\n");
    for (const TypeInfo& type : kTypes) {
        for (bool stereo : {false, true}) {
            for (std::size_t n : kFrameCounts) {
                double copy = 0;
                if (!reporter.time_of(run_name("memcpy", type, stereo, n), copy)) continue;
                std::printf("%-11s %-7s %6zu %10.1f", type.name, stereo ? "stereo" : "mono", n, copy);
                for (KernelSet set : sets) {
                    double work = 0;
                    if (reporter.time_of(run_name(convert_name(set), type, stereo, n), work)) {
                        std::printf(" %10.1f %6.2f", work, copy > 0 ? work / copy : 0.0);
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
                benchmark::RegisterBenchmark(run_name("memcpy", type, stereo, n).c_str(), bench_memcpy, type.code, n,
                                             stereo)
                    ->MinTime(0.05);
                for (KernelSet set : sets) {
                    benchmark::RegisterBenchmark(run_name(convert_name(set), type, stereo, n).c_str(), bench_convert,
                                                 set, type.code, n, stereo)
                        ->MinTime(0.05);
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
