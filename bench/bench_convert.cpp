// Cost of one buffer switch's conversion and packing, for every convertible
// sample type, mono and stereo (two driver buffers of the same type), and a
// few stereo pairs of different types, at 64, 256, 1024 and 4096 frames, with
// every kernel set the processor runs, set against memcpy of the same source
// bytes and against a read-write floor in the same run.
//
// Method. The kernels only read the driver's halves. Each benchmark
// alternates batches of memcpy of the source bytes (the halves), batches of
// the floor (a loop that reads every source byte once and writes every PCM
// byte once, with the widest vectors of the library's kernel set, and
// computes nothing) and batches of convert_and_pack on the same halves, and
// keeps the fastest batch of each (bench_pair); the summary printed at the
// end gives, per type and size, the times, ratio = convert / memcpy and
// floor = convert / floor for every kernel set the processor runs. Data:
// random integer samples, floats uniform in [-1, 1]; all buffers stay in
// cache. --kernels=best limits the run to the set the library chooses.
// Before the first benchmark the core is kept busy with conversions for half
// a second, so the first rows are not measured while its clock still ramps
// up. --markdown prints the summary as the table of docs/performance.md
// instead, each figure the median over the runs of --benchmark_repetitions.
// The floor's vector helpers are only ever inlined into functions built for
// their instruction set; GCC still notes that their vector returns would
// pass differently without it.
#pragma GCC diagnostic ignored "-Wpsabi"
#include <benchmark/benchmark.h>
#include <cpuid.h>
#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capture/capture_format.h"
#include "bench_support.h"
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

// Stereo pairs of different types (the generic pair path).
const std::pair<TypeInfo, TypeInfo> kMixedPairs[] = {
    {{ASIOSTInt32LSB, "Int32LSB"}, {ASIOSTFloat32LSB, "Float32LSB"}},
    {{ASIOSTInt16LSB, "Int16LSB"}, {ASIOSTInt24LSB, "Int24LSB"}},
    {{ASIOSTFloat64LSB, "Float64LSB"}, {ASIOSTInt32MSB, "Int32MSB"}},
};

const std::size_t kFrameCounts[] = {64, 256, 1024, 4096};

// The read-write floor: reads the Size-byte samples of n frames as vectors
// and writes the 2 * n bytes of their PCM, folding each group of loads into
// the stores with exclusive ors and computing nothing else.
template <class Vec, std::size_t Size>
struct Floor {
    static void run(const unsigned char* src, std::size_t n, unsigned char* out) {
        constexpr std::size_t W = sizeof(typename Vec::I);
        // One unit: Size vectors in, two vectors (W samples of PCM) out.
        std::size_t i = 0;
        for (; i + W <= n; i += W) {
            const unsigned char* p = src + i * Size;
            typename Vec::I a = Vec::load(p), b = Vec::load(p + W * (Size - 1));
            for (std::size_t k = 1; k < Size / 2; ++k) a = Vec::fold(a, Vec::load(p + W * k));
            for (std::size_t k = Size / 2; k + 1 < Size; ++k) b = Vec::fold(b, Vec::load(p + W * k));
            Vec::store(out + 2 * i, a);
            Vec::store(out + 2 * i + W, b);
        }
        for (; i < n; ++i) {
            out[2 * i] = src[i * Size];
            out[2 * i + 1] = src[i * Size + Size - 1];
        }
    }
};

struct Sse2Vec {
    using I = __m128i;
    static I load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const I*>(p)); }
    static void store(unsigned char* p, I v) { _mm_storeu_si128(reinterpret_cast<I*>(p), v); }
    static I fold(I a, I b) { return _mm_xor_si128(a, b); }
};

struct Avx2Vec {
    using I = __m256i;
    __attribute__((target("avx2"))) static I load(const unsigned char* p) {
        return _mm256_loadu_si256(reinterpret_cast<const I*>(p));
    }
    __attribute__((target("avx2"))) static void store(unsigned char* p, I v) {
        _mm256_storeu_si256(reinterpret_cast<I*>(p), v);
    }
    __attribute__((target("avx2"))) static I fold(I a, I b) { return _mm256_xor_si256(a, b); }
};

struct Avx512Vec {
    using I = __m512i;
    __attribute__((target("avx512f"))) static I load(const unsigned char* p) { return _mm512_loadu_si512(p); }
    __attribute__((target("avx512f"))) static void store(unsigned char* p, I v) { _mm512_storeu_si512(p, v); }
    __attribute__((target("avx512f"))) static I fold(I a, I b) { return _mm512_xor_si512(a, b); }
};

template <std::size_t Size>
__attribute__((target("avx512f"), flatten)) void floor_avx512(const unsigned char* src, std::size_t n, unsigned char* out) {
    Floor<Avx512Vec, Size>::run(src, n, out);
}
template <std::size_t Size>
__attribute__((target("avx2"), flatten)) void floor_avx2(const unsigned char* src, std::size_t n, unsigned char* out) {
    Floor<Avx2Vec, Size>::run(src, n, out);
}
template <std::size_t Size>
void floor_sse2(const unsigned char* src, std::size_t n, unsigned char* out) {
    Floor<Sse2Vec, Size>::run(src, n, out);
}

using FloorPass = void (*)(const unsigned char*, std::size_t, unsigned char*);

// The floor of one channel of a type, with the vectors of the library's set.
template <std::size_t Size>
FloorPass floor_for_set() {
    switch (best_kernel_set()) {
        case KernelSet::Avx512:
        case KernelSet::Avx512Vbmi: return &floor_avx512<Size>;
        case KernelSet::Avx2: return &floor_avx2<Size>;
        default: return &floor_sse2<Size>;
    }
}

FloorPass floor_for(ASIOSampleTypeCode type) {
    switch (bytes_per_sample(type)) {
        case 2: return floor_for_set<2>();
        case 3: return floor_for_set<3>();
        case 8: return floor_for_set<8>();
        default: return floor_for_set<4>();
    }
}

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
using bench::Arena;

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

    FloorPass leftFloor, rightFloor;

    Stream(KernelSet set, ASIOSampleTypeCode type, ASIOSampleTypeCode rightType, std::size_t n, bool twoChannels)
        : frames(n),
          stereo(twoChannels),
          arena(5 * 8 * n),
          left(arena, make_samples(type, n, 1), 0),
          right(arena, twoChannels ? make_samples(rightType, n, 2) : std::vector<unsigned char>(), 1024),
          leftFloor(floor_for(type)),
          rightFloor(floor_for(rightType)) {
        const CaptureLayout layout = stereo ? CaptureLayout::StereoTwoBuffers : CaptureLayout::Mono;
        format = *make_capture_format(set, layout, type,
                                      stereo ? std::optional<ASIOSampleTypeCode>(rightType) : std::nullopt);
        leftScratch.resize(n);
        if (stereo) rightScratch.resize(n);
        pcm = arena.place(n * pcm_frame_bytes(layout), 1536);
    }

    void copy() {
        left.copy();
        if (stereo) right.copy();
    }

    // The floor writes each channel's PCM bytes into its half of the block.
    void floor() {
        leftFloor(left.pristine, frames, pcm);
        if (stereo) rightFloor(right.pristine, frames, pcm + 2 * frames);
    }

    bool convert() {
        return convert_and_pack(format, leftScratch.data(), stereo ? rightScratch.data() : nullptr,
                                const_cast<unsigned char*>(left.pristine),
                                stereo ? const_cast<unsigned char*>(right.pristine) : nullptr, frames, pcm);
    }
};

// One benchmark per kernel set, type, layout and size times both sides in
// alternating batches: a batch of copies of the source bytes, a batch of the
// floor, then a batch of conversions of the same halves, again and again for
// the benchmark's run time. The counters keep the fastest batch of each side,
// per call. On a shared machine other processes only ever add time, and a
// burst of them hits both sides alike, so the fastest batches give the
// steadiest ratio. A batch holds at least 64 calls and at least 64 Ki frames:
// the clock's own cost (about 25 ns a reading here) and its steps (10-20 ns)
// then stay below 2 % of a batch of the shortest calls (about 2 ns each)
// instead of adding a constant that draws every ratio towards 1.
constexpr std::size_t kBatchFrames = 65536;

int batch_calls(std::size_t n) { return static_cast<int>(std::max<std::size_t>(64, kBatchFrames / n)); }

void bench_pair(benchmark::State& state, KernelSet set, ASIOSampleTypeCode type, ASIOSampleTypeCode rightType,
                std::size_t n, bool stereo) {
    using Clock = std::chrono::steady_clock;
    Stream stream(set, type, rightType, n, stereo);
    double bestCopy = 1e30, bestFloor = 1e30, bestConvert = 1e30;
    const int calls = batch_calls(n);
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        for (int k = 0; k < calls; ++k) {
            stream.copy();
            benchmark::DoNotOptimize(stream.left.work);
            benchmark::DoNotOptimize(stream.right.work);
            benchmark::ClobberMemory();
        }
        const Clock::time_point t1 = Clock::now();
        for (int k = 0; k < calls; ++k) {
            benchmark::DoNotOptimize(stream.left.pristine);
            stream.floor();
            benchmark::DoNotOptimize(stream.pcm);
            benchmark::ClobberMemory();
        }
        const Clock::time_point t2 = Clock::now();
        for (int k = 0; k < calls; ++k) {
            benchmark::DoNotOptimize(stream.left.pristine);
            if (!stream.convert()) state.SkipWithError("convert_and_pack refused the stream");
            benchmark::DoNotOptimize(stream.pcm);
            benchmark::ClobberMemory();
        }
        const Clock::time_point t3 = Clock::now();
        auto per_call = [calls](Clock::time_point a, Clock::time_point b) {
            return std::chrono::duration<double, std::nano>(b - a).count() / calls;
        };
        bestCopy = std::min(bestCopy, per_call(t0, t1));
        bestFloor = std::min(bestFloor, per_call(t1, t2));
        bestConvert = std::min(bestConvert, per_call(t2, t3));
    }
    state.counters["memcpy_ns"] = bestCopy;
    state.counters["floor_ns"] = bestFloor;
    state.counters["convert_ns"] = bestConvert;
    state.counters["ratio"] = bestConvert / bestCopy;
}

std::string run_name(const std::string& kind, const TypeInfo& type, bool stereo, std::size_t n) {
    return kind + "/" + type.name + "/" + (stereo ? "stereo" : "mono") + "/" + std::to_string(n);
}

std::string pair_label(const std::pair<TypeInfo, TypeInfo>& pair) {
    return std::string(pair.first.name) + "+" + pair.second.name;
}

std::string mixed_name(const std::string& kind, const std::pair<TypeInfo, TypeInfo>& pair, std::size_t n) {
    return kind + "/" + pair_label(pair) + "/stereo/" + std::to_string(n);
}

// The console output, plus the counters of every run by name for the
// summary: one set of figures per repetition, or the median the benchmark
// library reports when it passes on its aggregates only.
// With quiet, only the summary is printed.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    struct Figures {
        double copy = 0, floor = 0, convert = 0;
    };

    explicit SummaryReporter(bool quiet) : quiet_(quiet) {}

    bool ReportContext(const Context& context) override {
        return quiet_ || ConsoleReporter::ReportContext(context);
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        if (!quiet_) ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median) continue;
            const Figures f{run.counters.at("memcpy_ns"), run.counters.at("floor_ns"), run.counters.at("convert_ns")};
            (median ? medians_ : repetitions_)[run.run_name.function_name].push_back(f);
        }
    }

    // The figures of one benchmark, each the median over its repetitions
    // (and the ratios the medians of the repetitions' ratios); nothing when
    // it did not run.
    struct Row {
        double copy, floor, convert, ratio, floorRatio;
    };
    std::optional<Row> row_of(const std::string& name) const {
        auto found = repetitions_.find(name);
        if (found == repetitions_.end() || found->second.empty()) {
            found = medians_.find(name);
            if (found == medians_.end() || found->second.empty()) return std::nullopt;
        }
        const std::vector<Figures>& runs = found->second;
        auto median = [&runs](auto value) {
            std::vector<double> v;
            for (const Figures& f : runs) v.push_back(value(f));
            std::sort(v.begin(), v.end());
            const std::size_t m = v.size() / 2;
            return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
        };
        return Row{median([](const Figures& f) { return f.copy; }), median([](const Figures& f) { return f.floor; }),
                   median([](const Figures& f) { return f.convert; }),
                   median([](const Figures& f) { return f.convert / f.copy; }),
                   median([](const Figures& f) { return f.convert / f.floor; })};
    }

private:
    bool quiet_;
    std::map<std::string, std::vector<Figures>> repetitions_;
    std::map<std::string, std::vector<Figures>> medians_;
};

std::vector<KernelSet> sets_to_run(bool bestOnly) {
    std::vector<KernelSet> sets;
    for (KernelSet set : kKernelSets) {
        if (kernel_set_supported(set) && (!bestOnly || set == best_kernel_set())) sets.push_back(set);
    }
    return sets;
}

std::string pair_name(KernelSet set) { return std::string("pair-") + kernel_set_name(set); }

// One row: memcpy and floor of the library's set, then per set its time, its
// ratio to memcpy and its ratio to the floor.
void print_row(const SummaryReporter& reporter, const std::vector<KernelSet>& sets, const std::string& label,
               const char* layout, std::size_t n, const std::function<std::string(KernelSet)>& name) {
    const std::optional<SummaryReporter::Row> best = reporter.row_of(name(sets.back()));
    if (!best) return;
    std::printf("%-22s %-7s %6zu %10.1f %9.1f", label.c_str(), layout, n, best->copy, best->floor);
    for (KernelSet set : sets) {
        if (const std::optional<SummaryReporter::Row> f = reporter.row_of(name(set))) {
            std::printf(" %10.1f %6.2f %6.2f", f->convert, f->ratio, f->floorRatio);
        } else {
            std::printf(" %10s %6s %6s", "-", "-", "-");
        }
    }
    std::printf("\n");
}

void print_summary(const SummaryReporter& reporter, const std::vector<KernelSet>& sets) {
    std::printf("\nprocessor: %s; kernel set the library chooses: %s\n", bench::processor_name().c_str(),
                kernel_set_name(best_kernel_set()));
    std::printf("convert+pack time (ns), its ratio to memcpy of the same source bytes and its ratio to the\n"
                "read-write floor, measured alongside; memcpy_ns and floor_ns are those of the %s run\n",
                kernel_set_name(sets.back()));
    std::printf("%-22s %-7s %6s %10s %9s", "type", "layout", "frames", "memcpy_ns", "floor_ns");
    for (KernelSet set : sets) std::printf(" %10s %6s %6s", kernel_set_name(set), "ratio", "floor");
    std::printf("\n");
    for (const TypeInfo& type : kTypes) {
        for (bool stereo : {false, true}) {
            for (std::size_t n : kFrameCounts) {
                print_row(reporter, sets, type.name, stereo ? "stereo" : "mono", n,
                          [&](KernelSet set) { return run_name(pair_name(set), type, stereo, n); });
            }
        }
    }
    for (const auto& pair : kMixedPairs) {
        for (std::size_t n : kFrameCounts) {
            print_row(reporter, sets, pair_label(pair), "stereo", n,
                      [&](KernelSet set) { return mixed_name(pair_name(set), pair, n); });
        }
    }
}

// The frame counts of the Markdown table.
const std::size_t kTableFrameCounts[] = {64, 256, 1024};

// A time as the table gives it: one decimal below 10 ns, none above.
std::string table_time(double ns) {
    char text[32];
    std::snprintf(text, sizeof text, ns < 10 ? "%.1f" : "%.0f", ns);
    return text;
}

// One Markdown cell: the library's set's time, its ratio to memcpy (bold)
// and to the floor, and in brackets the other sets' ratios to memcpy,
// fastest set first.
std::string table_cell(const SummaryReporter& reporter, const std::vector<KernelSet>& sets,
                       const std::function<std::string(KernelSet)>& name) {
    const std::optional<SummaryReporter::Row> best = reporter.row_of(name(sets.back()));
    if (!best) return "-";
    char text[64];
    std::snprintf(text, sizeof text, ", **%.2f**, %.2f", best->ratio, best->floorRatio);
    std::string cell = table_time(best->convert) + text;
    if (sets.size() > 1) {
        cell += " (";
        for (std::size_t k = sets.size() - 1; k-- > 0;) {
            const std::optional<SummaryReporter::Row> f = reporter.row_of(name(sets[k]));
            if (f) {
                std::snprintf(text, sizeof text, "%.2f", f->ratio);
            } else {
                std::snprintf(text, sizeof text, "-");
            }
            cell += text;
            if (k > 0) cell += ", ";
        }
        cell += ")";
    }
    return cell;
}

void print_markdown(const SummaryReporter& reporter, const std::vector<KernelSet>& sets) {
    std::printf("\nprocessor: %s; kernel set the library chooses: %s; ", bench::processor_name().c_str(),
                kernel_set_name(best_kernel_set()));
    std::printf("each cell: %s's time in ns, **its ratio to memcpy**, its ratio to the floor", kernel_set_name(sets.back()));
    if (sets.size() > 1) {
        std::printf(", and in brackets the ratios to memcpy of");
        for (std::size_t k = sets.size() - 1; k-- > 0;) std::printf(" %s%s", kernel_set_name(sets[k]), k > 0 ? "," : "");
    }
    std::printf("\n\n| type | layout |");
    for (std::size_t n : kTableFrameCounts) std::printf(" %zu frames |", n);
    std::printf("\n|---|---|");
    for (std::size_t k = 0; k < std::size(kTableFrameCounts); ++k) std::printf("---|");
    std::printf("\n");
    // A row of the frame counts' cells, left out when none of them ran.
    auto row = [&](const std::string& label, const char* layout,
                   const std::function<std::string(KernelSet, std::size_t)>& name) {
        std::string cells;
        bool any = false;
        for (std::size_t n : kTableFrameCounts) {
            const std::string cell = table_cell(reporter, sets, [&](KernelSet set) { return name(set, n); });
            any = any || cell != "-";
            cells += " " + cell + " |";
        }
        if (any) std::printf("| %s | %s |%s\n", label.c_str(), layout, cells.c_str());
    };
    for (const TypeInfo& type : kTypes) {
        for (bool stereo : {false, true}) {
            row(type.name, stereo ? "stereo" : "mono",
                [&](KernelSet set, std::size_t n) { return run_name(pair_name(set), type, stereo, n); });
        }
    }
    for (const auto& pair : kMixedPairs) {
        row(pair_label(pair), "stereo", [&](KernelSet set, std::size_t n) { return mixed_name(pair_name(set), pair, n); });
    }
}

// Keeps the core converting for about half a second, so that its clock has
// ramped up before the first benchmark measures (the first rows of a run on
// an idle core otherwise came out up to twice as slow as the same rows later).
void warm_up() {
    using Clock = std::chrono::steady_clock;
    Stream stream(best_kernel_set(), ASIOSTInt32LSB, ASIOSTInt32LSB, 1024, true);
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(500);
    while (Clock::now() < end) {
        for (int k = 0; k < 64; ++k) {
            benchmark::DoNotOptimize(stream.left.pristine);
            stream.convert();
            stream.copy();
            benchmark::ClobberMemory();
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    const bool bestOnly = bench::take_kernels_best(argc, argv, args);
    bool markdown = false;
    args.erase(std::remove_if(args.begin(), args.end(),
                              [&markdown](const char* a) {
                                  const bool match = std::strcmp(a, "--markdown") == 0;
                                  markdown = markdown || match;
                                  return match;
                              }),
               args.end());
    const std::vector<KernelSet> sets = sets_to_run(bestOnly);
    for (const TypeInfo& type : kTypes) {
        for (bool stereo : {false, true}) {
            for (std::size_t n : kFrameCounts) {
                for (KernelSet set : sets) {
                    benchmark::RegisterBenchmark(run_name(pair_name(set), type, stereo, n).c_str(), bench_pair, set,
                                                 type.code, type.code, n, stereo)
                        ->MinTime(0.1);
                }
            }
        }
    }
    for (const auto& pair : kMixedPairs) {
        for (std::size_t n : kFrameCounts) {
            for (KernelSet set : sets) {
                benchmark::RegisterBenchmark(mixed_name(pair_name(set), pair, n).c_str(), bench_pair, set,
                                             pair.first.code, pair.second.code, n, true)
                    ->MinTime(0.1);
            }
        }
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    SummaryReporter reporter(markdown);
    warm_up();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (markdown) {
        print_markdown(reporter, sets);
    } else {
        print_summary(reporter, sets);
    }
    return 0;
}
