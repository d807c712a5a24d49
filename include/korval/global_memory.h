// SPDX-License-Identifier: MIT
/// @file
/// Using a DIB handle that the library handed out
/// (ImageDB::GetXferImageDataDIBHandle): the handle names one block of
/// memory holding a packed DIB (info header, palette, rows bottom-up). From
/// the hand-out on the host owns it and releases it with korval_global_free.
///
/// Thread rule: one thread at a time uses a handle; different handles may be
/// used from different threads at once.
#ifndef KORVAL_GLOBAL_MEMORY_H_
#define KORVAL_GLOBAL_MEMORY_H_

#include <cstddef>

#include <korval/export.h>

extern "C" {

/// The first byte of the block; every call counts one lock. Null for a null
/// handle. The bytes never move, so the address stays valid until the block
/// is freed.
KORVAL_API void* korval_global_lock(void* handle);
/// Ends one korval_global_lock. Returns non-zero while other locks remain,
/// 0 otherwise (also for a null handle).
KORVAL_API int korval_global_unlock(void* handle);
/// The size of the block in bytes; 0 for a null handle.
KORVAL_API std::size_t korval_global_size(void* handle);
/// Releases the block; the handle and every address from it become invalid.
/// A null handle is ignored.
KORVAL_API void korval_global_free(void* handle);

}  // extern "C"

#endif  // KORVAL_GLOBAL_MEMORY_H_
