// SPDX-License-Identifier: MIT
// Global memory blocks: a small header in front of the bytes, both in one
// allocation from the Env.
#include "platform/global_memory.h"

#include <atomic>
#include <cstring>
#include <limits>
#include <new>

#include "platform/env.h"

namespace korval::platform {

struct GlobalBlock {
  std::size_t size;
  std::atomic<std::uint32_t> locks;
};

namespace {

// The bytes start behind the header, aligned for any scalar type.
constexpr std::size_t kHeaderBytes =
    (sizeof(GlobalBlock) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);

unsigned char* BytesOf(GlobalBlock* block) { return reinterpret_cast<unsigned char*>(block) + kHeaderBytes; }

}  // namespace

GlobalBlock* GlobalAllocate(std::size_t bytes) {
  if (bytes > std::numeric_limits<std::size_t>::max() - kHeaderBytes) return nullptr;
  // Zeroed as a whole: a block's bytes read as zero until written.
  void* memory = CurrentEnv()->AllocateZeroed(kHeaderBytes + bytes);
  if (memory == nullptr) return nullptr;
  return ::new (memory) GlobalBlock{bytes, {0}};
}

unsigned char* GlobalLock(GlobalBlock* block) {
  if (block == nullptr) return nullptr;
  block->locks.fetch_add(1, std::memory_order_relaxed);
  return BytesOf(block);
}

bool GlobalUnlock(GlobalBlock* block) {
  if (block == nullptr) return false;
  std::uint32_t locks = block->locks.load(std::memory_order_relaxed);
  while (locks > 0 && !block->locks.compare_exchange_weak(locks, locks - 1, std::memory_order_relaxed)) {
  }
  return locks > 1;
}

std::size_t GlobalSize(const GlobalBlock* block) { return block == nullptr ? 0 : block->size; }

void GlobalFree(GlobalBlock* block) {
  if (block == nullptr) return;
  block->~GlobalBlock();
  Deallocate(block);
}

}  // namespace korval::platform
