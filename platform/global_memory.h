// SPDX-License-Identifier: MIT
// Global memory blocks: one zero-filled block of bytes behind a handle that
// can leave the library (a handed-out DIB) and be used and released by the
// host through korval/global_memory.h.
//
// The block's bytes never move, so locking only counts: Lock gives the
// bytes, Unlock ends one Lock. The memory comes from the Env, so tests can
// refuse it. Thread rule: a block has one owner at a time; the functions
// may be called from any thread for different blocks.
#ifndef KORVAL_PLATFORM_GLOBAL_MEMORY_H_
#define KORVAL_PLATFORM_GLOBAL_MEMORY_H_

#include <cstddef>
#include <cstdint>
#include <memory>

namespace korval::platform {

struct GlobalBlock;

// A new block of `bytes` zero bytes, not locked; nullptr when the memory is
// refused or the size cannot be represented.
GlobalBlock* GlobalAllocate(std::size_t bytes);
// The first byte of the block and one more lock; nullptr for a null block.
unsigned char* GlobalLock(GlobalBlock* block);
// Ends one lock. Returns true while other locks remain.
bool GlobalUnlock(GlobalBlock* block);
// The size given at allocation; 0 for a null block.
std::size_t GlobalSize(const GlobalBlock* block);
// Releases the block (a null block is ignored). Its bytes are gone, even
// while locks remain.
void GlobalFree(GlobalBlock* block);

// The opaque handle a host holds for a block, and back.
inline void* GlobalHandle(GlobalBlock* block) { return block; }
inline GlobalBlock* GlobalBlockOf(void* handle) { return static_cast<GlobalBlock*>(handle); }

struct GlobalBlockDeleter {
  void operator()(GlobalBlock* block) const { GlobalFree(block); }
};
using UniqueGlobalBlock = std::unique_ptr<GlobalBlock, GlobalBlockDeleter>;

}  // namespace korval::platform

#endif  // KORVAL_PLATFORM_GLOBAL_MEMORY_H_
