// SPDX-License-Identifier: MIT
/// @file
/// CCriticalSection: the recursive lock that guards every shared object of
/// the library. A thread that holds it may take it again and must release it
/// as often as it took it. Hold it only for one read, write or copy, never
/// while waiting.
#ifndef KORVAL_CRITICAL_SECTION_H_
#define KORVAL_CRITICAL_SECTION_H_

#include <cstdint>

#include <korval/export.h>

/// A recursive lock; see the file description.
class KORVAL_API KORVAL_CAPABILITY("mutex") CCriticalSection {
 public:
  /// Creates the lock; a held lock is spun on 4000 times before blocking.
  CCriticalSection();
  /// Destroys the lock; no thread may hold it.
  ~CCriticalSection();

  /// A live lock's state is never copied: assignment copies only the
  /// recorded result of creating the lock, and the target keeps its own lock.
  CCriticalSection& operator=(const CCriticalSection& other);
  CCriticalSection(const CCriticalSection&) = delete;

  /// Takes the lock, waiting (spinning, then blocking, with no time limit)
  /// while another thread holds it; the holder may take it again.
  void Lock() KORVAL_ACQUIRE();
  /// Releases one Lock() of the calling thread.
  void Unlock() KORVAL_RELEASE();

 private:
  alignas(8) unsigned char m_section[64];
  std::int32_t m_initResult;  // BOOL: non-zero when the lock was created
};

#endif  // KORVAL_CRITICAL_SECTION_H_
