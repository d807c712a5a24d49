// SPDX-License-Identifier: MIT
// A recursive lock that spins a while before it blocks: the backing of
// CCriticalSection. The owner may take it again and must release it as
// often as it took it.
#ifndef KORVAL_PLATFORM_RECURSIVE_LOCK_H_
#define KORVAL_PLATFORM_RECURSIVE_LOCK_H_

#include <cstddef>

namespace korval::platform {

// Bytes and alignment that the opaque storage of a lock must provide.
constexpr std::size_t kRecursiveLockSize = 64;
constexpr std::size_t kRecursiveLockAlign = 8;

// Constructs a lock in `storage`. `spin_count` is the number of attempts to
// take a held lock before the thread blocks. Returns true on success.
bool InitRecursiveLock(void* storage, unsigned spin_count);
void DestroyRecursiveLock(void* storage);
void AcquireRecursiveLock(void* storage);
void ReleaseRecursiveLock(void* storage);

}  // namespace korval::platform

#endif  // KORVAL_PLATFORM_RECURSIVE_LOCK_H_
