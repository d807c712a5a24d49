// SPDX-License-Identifier: MIT
// A reader/writer lock for tables read from many threads at once: the
// backing of CSharedSection.
//
// Readers count themselves in one of several counters, each on a cache
// line of its own and picked per thread, so readers on different cores do
// not pass one line between them. A writer takes the writers' mutex, raises
// its flag and waits for the counted readers to leave; a reader that finds
// the flag raised steps back and waits on the writers' mutex, so a waiting
// writer goes before readers that come after it. A held lock is waited
// for blocked on the writers' mutex, after the short bounded spin of an
// adaptive mutex; a writer waits only for readers already inside (each
// holds it for one read), yielding between looks.
#ifndef KORVAL_PLATFORM_SHARED_LOCK_H_
#define KORVAL_PLATFORM_SHARED_LOCK_H_

#include <cstddef>

namespace korval::platform {

// Bytes and alignment that the opaque storage of a lock must provide.
constexpr std::size_t kSharedLockSize = 1024;
constexpr std::size_t kSharedLockAlign = 64;

void InitSharedLock(void* storage);
void DestroySharedLock(void* storage);
void AcquireSharedLockExclusive(void* storage);
void ReleaseSharedLockExclusive(void* storage);
void AcquireSharedLockShared(void* storage);
void ReleaseSharedLockShared(void* storage);

}  // namespace korval::platform

#endif  // KORVAL_PLATFORM_SHARED_LOCK_H_
