// SPDX-License-Identifier: MIT
// The vector instruction sets this processor and its operating system
// run, asked of the processor at the first question and kept.
//
// The compiler's __builtin_cpu_supports would do, but it links a copy of
// the compiler runtime's processor probe into every shared object that
// asks, and that probe runs while the object loads, whether or not
// anything is asked: a dozen or more CPUID instructions per object, and
// under a hypervisor each one leaves the virtual machine (0.1 ms of every
// scanimage run for the library and the SANE backend together, in a
// profile on one such machine). This asks three, once.
#ifndef KORVAL_PLATFORM_CPU_FEATURES_H_
#define KORVAL_PLATFORM_CPU_FEATURES_H_

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace korval::platform {

struct CpuFeatures {
  bool ssse3 = false;
  bool avx = false;
  bool avx2 = false;
  bool avx512f = false;
  bool avx512bw = false;
  bool avx512vbmi = false;
  bool gfni = false;
};

#if defined(__x86_64__) || defined(__i386__)
inline CpuFeatures ProbeCpuFeatures() {
  CpuFeatures features;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0) return features;
  const unsigned max_leaf = eax;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return features;
  features.ssse3 = (ecx & bit_SSSE3) != 0;
  // The wide registers count only when the system saves them on a switch
  // (XCR0): SSE and AVX state for 256 bits, and the three AVX-512 states.
  unsigned xcr0 = 0;
  if ((ecx & bit_OSXSAVE) != 0) {
    unsigned high = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(high) : "c"(0));
  }
  const bool ymm = (xcr0 & 0x6u) == 0x6u;
  const bool zmm = ymm && (xcr0 & 0xE0u) == 0xE0u;
  features.avx = ymm && (ecx & bit_AVX) != 0;
  if (max_leaf < 7) return features;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  features.avx2 = features.avx && (ebx & bit_AVX2) != 0;
  features.avx512f = zmm && (ebx & bit_AVX512F) != 0;
  features.avx512bw = features.avx512f && (ebx & bit_AVX512BW) != 0;
  features.avx512vbmi = features.avx512f && (ecx & bit_AVX512VBMI) != 0;
  features.gfni = (ecx & bit_GFNI) != 0;
  return features;
}
#else
inline CpuFeatures ProbeCpuFeatures() { return {}; }
#endif

// Probed once per process (per shared object: each keeps its answer).
inline const CpuFeatures& Cpu() {
  static const CpuFeatures features = ProbeCpuFeatures();
  return features;
}

}  // namespace korval::platform

#endif  // KORVAL_PLATFORM_CPU_FEATURES_H_
