// SPDX-License-Identifier: MIT
// The host's side of a handed-out DIB handle: thin exported wrappers over
// the platform's global memory blocks.
#include <korval/global_memory.h>

#include "platform/global_memory.h"

namespace platform = korval::platform;

extern "C" {

void* korval_global_lock(void* handle) { return platform::GlobalLock(platform::GlobalBlockOf(handle)); }

int korval_global_unlock(void* handle) { return platform::GlobalUnlock(platform::GlobalBlockOf(handle)) ? 1 : 0; }

std::size_t korval_global_size(void* handle) { return platform::GlobalSize(platform::GlobalBlockOf(handle)); }

void korval_global_free(void* handle) { platform::GlobalFree(platform::GlobalBlockOf(handle)); }

}  // extern "C"
