// What the processor offers: the checksum folds with carry-less multiplies and the decoder's
// BMI2 build depend on it. The compiler's own check would link in its runtime's processor
// model (about 5 KB of every self-extractor) for these few bits. Where the C library has
// already asked (glibc does at every start), its answer is read; elsewhere the processor is
// asked once with CPUID, which under a hypervisor costs microseconds a question.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cstdint>  // and with it the C library's version
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
#include <sys/platform/x86.h>
#define SFX_CPU_FROM_LIBC 1
#else
#include <cpuid.h>
#endif

namespace cpu {

struct Features {
    bool pclmul = false;      // PCLMULQDQ
    bool sse41 = false;       // SSE4.1
    bool avx2 = false;        // AVX2, with the system saving the 256-bit registers
    bool vpclmulqdq = false;  // carry-less multiplies of 256-bit registers
    bool bmi2 = false;        // BMI2 (shifts by a register count without flags)
};

#ifdef SFX_CPU_FROM_LIBC
// "Active" is glibc's word for usable: the processor has it and the system saves the state it
// needs (the 256-bit registers for AVX2 and the wide carry-less multiplies).
inline Features Ask() {
    Features f;
    f.pclmul = CPU_FEATURE_ACTIVE(PCLMULQDQ);
    f.sse41 = CPU_FEATURE_ACTIVE(SSE4_1);
    f.avx2 = CPU_FEATURE_ACTIVE(AVX2);
    f.bmi2 = CPU_FEATURE_ACTIVE(BMI2);
    f.vpclmulqdq = f.avx2 && CPU_FEATURE_ACTIVE(VPCLMULQDQ);
    return f;
}
#else
inline Features Ask() {
    Features f;
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
    f.pclmul = c & (1u << 1);
    f.sse41 = c & (1u << 19);
    // 256-bit registers are usable only where the system saves them on a task switch:
    // OSXSAVE set, and XCR0 holding both the SSE and the AVX state.
    bool ymm = false;
    if ((c & (1u << 27)) && (c & (1u << 28))) {
        unsigned lo, hi;
        __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        ymm = (lo & 6) == 6;
    }
    if (__get_cpuid_max(0, nullptr) < 7) return f;
    __cpuid_count(7, 0, a, b, c, d);
    f.avx2 = ymm && (b & (1u << 5));
    f.bmi2 = b & (1u << 8);
    f.vpclmulqdq = f.avx2 && (c & (1u << 10));
    return f;
}
#endif

// The answer, asked at the first call.
inline const Features& Get() {
    static const Features features = Ask();
    return features;
}

}  // namespace cpu
#endif
