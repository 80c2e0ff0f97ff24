// The processor's instruction sets, read once with cpuid, and the kernel
// table of each set.
#include "capture/sample_kernels_fused.h"

#if defined(_MSC_VER)
#include <immintrin.h>
#include <intrin.h>
#else
#include <cpuid.h>
#endif

namespace krasio {
namespace {

struct Registers {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// Leaf goes in through EAX and subleaf through ECX; leaf 7 needs the subleaf set, since its answer
// depends on it.
Registers cpuid(unsigned leaf, unsigned subleaf) {
    Registers r;
#if defined(_MSC_VER)
    int out[4];
    // The intrinsic fills the array in the order EAX, EBX, ECX, EDX.
    __cpuidex(out, static_cast<int>(leaf), static_cast<int>(subleaf));
    r.eax = static_cast<unsigned>(out[0]);
    r.ebx = static_cast<unsigned>(out[1]);
    r.ecx = static_cast<unsigned>(out[2]);
    r.edx = static_cast<unsigned>(out[3]);
#else
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
#endif
    return r;
}

// The register state the operating system saves on a thread switch
// (XCR0); only asked when the processor reports OSXSAVE.
unsigned long long saved_state() {
#if defined(_MSC_VER)
    return _xgetbv(0);
#else
    unsigned lo = 0, hi = 0;
    // ECX = 0 selects XCR0, which comes back in two halves, the upper in EDX and the lower in EAX.
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<unsigned long long>(hi) << 32) | lo;
#endif
}

struct Features {
    bool sse41 = false;
    bool avx2 = false;
    bool avx512 = false;
    bool avx512vbmi = false;
};

// Goes from the oldest set to the newest. Each flag requires the one before it, and an early
// return leaves the remaining flags false, so a set flag implies all the older sets.
Features detect() {
    Features f;
    // Leaf 0 reports the highest basic leaf; a leaf above it gives no meaningful feature bits,
    // hence the checks before leaves 1 and 7.
    const unsigned maxLeaf = cpuid(0, 0).eax;
    if (maxLeaf < 1) return f;
    const Registers one = cpuid(1, 0);
    const bool ssse3 = (one.ecx >> 9) & 1;
    const bool sse41 = (one.ecx >> 19) & 1;
    const bool osxsave = (one.ecx >> 27) & 1;
    const bool avx = (one.ecx >> 28) & 1;
    f.sse41 = ssse3 && sse41;
    // This return has to come before saved_state(): without OSXSAVE, xgetbv raises an
    // invalid-opcode fault.
    if (maxLeaf < 7 || !f.sse41 || !avx || !osxsave) return f;
    // AVX2 needs the system to save the XMM and YMM registers (XCR0 bits 1,
    // 2), AVX-512 also the mask registers and both halves of the ZMM
    // registers (bits 5, 6, 7).
    const unsigned long long state = saved_state();
    const Registers seven = cpuid(7, 0);
    if ((state & 0x6) == 0x6) f.avx2 = (seven.ebx >> 5) & 1;
    const bool avx512f = (seven.ebx >> 16) & 1;
    const bool avx512dq = (seven.ebx >> 17) & 1;
    const bool avx512bw = (seven.ebx >> 30) & 1;
    const bool avx512vl = (seven.ebx >> 31) & 1;
    // 0xE6 is bits 1, 2, 5, 6 and 7. A state of 0x07 passes the AVX2 mask but gives 0x06 here, so
    // AVX-512 stays off; 0xE7 passes both.
    f.avx512 = f.avx2 && (state & 0xE6) == 0xE6 && avx512f && avx512dq && avx512bw && avx512vl;
    f.avx512vbmi = f.avx512 && ((seven.ecx >> 1) & 1);
    return f;
}

// The local static runs detect() at the first call, and C++ makes that initialisation thread-safe.
const Features& features() {
    static const Features f = detect();
    return f;
}

}  // namespace

bool kernel_set_supported(KernelSet set) {
    switch (set) {
        case KernelSet::Sse2: return true;
        case KernelSet::Sse41: return features().sse41;
        case KernelSet::Avx2: return features().avx2;
        case KernelSet::Avx512: return features().avx512;
        case KernelSet::Avx512Vbmi: return features().avx512vbmi;
    }
    return false;
}

// Tested from the newest set down, because a processor with a newer set also has the older flags
// set.
KernelSet best_kernel_set() {
    if (features().avx512vbmi) return KernelSet::Avx512Vbmi;
    if (features().avx512) return KernelSet::Avx512;
    if (features().avx2) return KernelSet::Avx2;
    if (features().sse41) return KernelSet::Sse41;
    return KernelSet::Sse2;
}

const char* kernel_set_name(KernelSet set) {
    switch (set) {
        case KernelSet::Sse2: return "sse2";
        case KernelSet::Sse41: return "sse4.1";
        case KernelSet::Avx2: return "avx2";
        case KernelSet::Avx512: return "avx512";
        case KernelSet::Avx512Vbmi: return "avx512vbmi";
    }
    return "?";
}

// Does not check support itself. Sse2, and any value outside the enumerators, ends at the SSE2
// table.
const KernelTable& kernel_table(KernelSet set) {
    switch (set) {
        case KernelSet::Avx512Vbmi: return kernels::avx512vbmi_table();
        case KernelSet::Avx512: return kernels::avx512_table();
        case KernelSet::Avx2: return kernels::avx2_table();
        case KernelSet::Sse41: return kernels::sse41_table();
        case KernelSet::Sse2: break;
    }
    return kernels::sse2_table();
}

}  // namespace krasio
