// SPDX-License-Identifier: MIT
// The choice of the pixel copy kernels: what the processor runs, what
// KORVAL_SIMD asks for, and the table in use.
#include "imagedb/xfer_kernels.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/cpu_features.h"

namespace korval {

namespace {

struct KernelList {
  const XferKernels* tables[4];
  std::uint32_t count;
};

KernelList ProbeKernels() {
  KernelList list{{&ScalarXferKernels(), nullptr, nullptr, nullptr}, 1};
#if defined(__x86_64__) || defined(__i386__)
  const platform::CpuFeatures& cpu = platform::Cpu();
  if (Ssse3XferKernels() != nullptr && cpu.ssse3) list.tables[list.count++] = Ssse3XferKernels();
  if (Avx2XferKernels() != nullptr && cpu.avx2) list.tables[list.count++] = Avx2XferKernels();
  // The AVX-512 table builds on the AVX2 one.
  if (Avx512XferKernels() != nullptr && list.tables[list.count - 1] == Avx2XferKernels() && cpu.avx512f &&
      cpu.avx512bw && cpu.avx512vbmi && cpu.gfni) {
    list.tables[list.count++] = Avx512XferKernels();
  }
#endif
  return list;
}

const KernelList& Kernels() {
  static const KernelList list = ProbeKernels();
  return list;
}

std::atomic<const XferKernels*>& Installed() {
  static std::atomic<const XferKernels*> installed{nullptr};
  return installed;
}

const XferKernels& Chosen() {
  static const XferKernels& chosen = ChooseXferKernels(std::getenv("KORVAL_SIMD"));
  return chosen;
}

}  // namespace

bool PixelClassOf(std::uint32_t pixel_size, PixelClass* pixel_class) {
  switch (pixel_size) {
    case 1: *pixel_class = PixelClass::k1; return true;
    case 2: *pixel_class = PixelClass::k2; return true;
    case 3: *pixel_class = PixelClass::k3; return true;
    case 6: *pixel_class = PixelClass::k6; return true;
    default: return false;
  }
}

std::uint32_t AvailableXferKernelCount() { return Kernels().count; }

const XferKernels& AvailableXferKernels(std::uint32_t index) {
  const KernelList& list = Kernels();
  return *list.tables[index < list.count ? index : list.count - 1];
}

const XferKernels& ChooseXferKernels(const char* forced) {
  const KernelList& list = Kernels();
  if (forced != nullptr) {
    for (std::uint32_t i = 0; i < list.count; ++i) {
      if (std::strcmp(forced, list.tables[i]->name) == 0) return *list.tables[i];
    }
  }
  return *list.tables[list.count - 1];
}

const XferKernels& ActiveXferKernels() {
  const XferKernels* installed = Installed().load(std::memory_order_acquire);
  return installed != nullptr ? *installed : Chosen();
}

ScopedXferKernels::ScopedXferKernels(const XferKernels& kernels)
    : previous_(Installed().exchange(&kernels, std::memory_order_acq_rel)) {}

ScopedXferKernels::~ScopedXferKernels() { Installed().store(previous_, std::memory_order_release); }

}  // namespace korval
