// SPDX-License-Identifier: MIT
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <thread>

#include "platform/shared_lock.h"

namespace korval::platform {

namespace {

constexpr std::size_t kLine = 64;
constexpr unsigned kReaderCounters = 8;

struct alignas(kLine) ReaderCounter {
  std::atomic<std::uint32_t> inside{0};
};

struct StripedLock {
  ReaderCounter readers[kReaderCounters];
  alignas(kLine) std::atomic<bool> writing{false};
  // Adaptive: a writer spins briefly (glibc bounds it to about 100 tries)
  // before it sleeps, since another writer holds it for one short change.
  pthread_mutex_t writers;
};

static_assert(sizeof(StripedLock) <= kSharedLockSize, "lock storage too small");
static_assert(alignof(StripedLock) <= kSharedLockAlign, "lock storage under-aligned");

StripedLock* AsLock(void* storage) { return std::launder(static_cast<StripedLock*>(storage)); }

// Each thread keeps the counter it was given first; threads are spread
// over the counters in the order they first read.
ReaderCounter& CounterOf(StripedLock* lock) {
  static std::atomic<unsigned> next{0};
  thread_local const unsigned mine = next.fetch_add(1, std::memory_order_relaxed) % kReaderCounters;
  return lock->readers[mine];
}

}  // namespace

void InitSharedLock(void* storage) {
  StripedLock* lock = ::new (storage) StripedLock;
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
  // With these attributes a valid mutex cannot fail to initialise.
  pthread_mutex_init(&lock->writers, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

void DestroySharedLock(void* storage) {
  StripedLock* lock = AsLock(storage);
  pthread_mutex_destroy(&lock->writers);
  lock->~StripedLock();
}

// The reader's increment and the writer's flag are both sequentially
// consistent, so either the reader sees the flag or the writer sees the
// reader counted; never neither.
void AcquireSharedLockShared(void* storage) {
  StripedLock* lock = AsLock(storage);
  ReaderCounter& counter = CounterOf(lock);
  for (;;) {
    counter.inside.fetch_add(1);
    if (!lock->writing.load()) return;
    counter.inside.fetch_sub(1, std::memory_order_release);
    // Blocks until the writer is done.
    pthread_mutex_lock(&lock->writers);
    pthread_mutex_unlock(&lock->writers);
  }
}

void ReleaseSharedLockShared(void* storage) {
  CounterOf(AsLock(storage)).inside.fetch_sub(1, std::memory_order_release);
}

void AcquireSharedLockExclusive(void* storage) {
  StripedLock* lock = AsLock(storage);
  pthread_mutex_lock(&lock->writers);
  lock->writing.store(true);
  for (ReaderCounter& counter : lock->readers) {
    while (counter.inside.load() != 0) std::this_thread::yield();
  }
}

void ReleaseSharedLockExclusive(void* storage) {
  StripedLock* lock = AsLock(storage);
  lock->writing.store(false, std::memory_order_release);
  pthread_mutex_unlock(&lock->writers);
}

}  // namespace korval::platform
