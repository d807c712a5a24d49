// SPDX-License-Identifier: MIT
#include <pthread.h>

#include <new>

#include "platform/recursive_lock.h"

namespace korval::platform {

namespace {

// Keeps a recursive pthread mutex and a spin budget in storage the caller provides.
// InitRecursiveLock builds the object there and the other calls cast the same pointer back to it,
// so it must succeed before any of them, and DestroyRecursiveLock comes last, with the lock free.
// The mutex itself tracks owner and depth.
struct SpinningMutex {
  pthread_mutex_t mutex;
  unsigned spin_count;
};

static_assert(sizeof(SpinningMutex) <= kRecursiveLockSize, "lock storage too small");
static_assert(alignof(SpinningMutex) <= kRecursiveLockAlign, "lock storage under-aligned");

SpinningMutex* AsLock(void* storage) { return std::launder(static_cast<SpinningMutex*>(storage)); }

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

// After false the storage holds no usable mutex, so not even DestroyRecursiveLock may follow.
bool InitRecursiveLock(void* storage, unsigned spin_count) {
  auto* lock = ::new (storage) SpinningMutex;
  lock->spin_count = spin_count;
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  bool ok = pthread_mutex_init(&lock->mutex, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  return ok;
}

void DestroyRecursiveLock(void* storage) {
  SpinningMutex* lock = AsLock(storage);
  pthread_mutex_destroy(&lock->mutex);
  lock->~SpinningMutex();
}

void AcquireRecursiveLock(void* storage) {
  SpinningMutex* lock = AsLock(storage);
  // A recursive try-lock succeeds at once for the owner, so spinning never
  // delays a re-entry.
  for (unsigned i = 0; i < lock->spin_count; ++i) {
    if (pthread_mutex_trylock(&lock->mutex) == 0) return;
    CpuRelax();
  }
  // Reached at once when the spin count is 0; otherwise only after that many failed tries.
  pthread_mutex_lock(&lock->mutex);
}

void ReleaseRecursiveLock(void* storage) { pthread_mutex_unlock(&AsLock(storage)->mutex); }

}  // namespace korval::platform
