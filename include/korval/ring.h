// SPDX-License-Identifier: MIT
/// @file
/// CRing: a fixed block of memory used as a ring to stream bytes from one
/// writing thread to one reading thread.
///
/// The writer waits while the ring has no room for its whole request, the
/// reader while fewer bytes than it asked for are there; a wait fails after
/// the time-out count (180000 ms) without progress unless its time-out reset
/// flag is set. The end-of-write flag lets the reader drain what is left; the
/// terminate flag ends every wait within one poll interval.
///
/// Thread rule: every member is guarded by the ring's lock, held only for
/// one read, write or copy; waits poll outside the lock, and every change a
/// waiter may be waiting for (a copy in or out, a flag, a reset, Close or
/// Open) wakes it at once. Each poll reads both positions and both wrap
/// counts afresh, and the copy is made in the same hold as the check that
/// allowed it.
#ifndef KORVAL_RING_H_
#define KORVAL_RING_H_

#include <cstdint>
#include <memory>

#include <korval/critical_section.h>
#include <korval/export.h>
#include <korval/types.h>

namespace korval::platform {
class WakeEvent;
}

/// A ring of bytes between one writing and one reading thread; see the file
/// description for its waits. Every member may be called from any thread
/// and stores no failure anywhere: results are only returned. Counts are in
/// bytes, times in milliseconds.
class KORVAL_API CRing {
 public:
  /// A closed ring (capacity 0) with a time-out of 180000 ms, fast polls
  /// and every flag clear.
  CRing();
  /// Frees the storage; no thread may still wait in the ring.
  ~CRing();
  CRing(const CRing&) = delete;
  CRing& operator=(const CRing&) = delete;

  /// Replaces the storage with 30,000,000 bytes, else 10,000,000, and puts
  /// both positions and wrap counts at 0. Flags, waits and the time-out
  /// stay. Call it while no thread waits in the ring.
  /// @return 0, or IDB_ERR_RING_ALLOC (no storage, capacity 0).
  KULONG Open();
  /// Frees the storage; capacity, positions, wrap counts and the terminate
  /// flag become 0. A thread waiting meanwhile gets IDB_ERR_RING_SIZE.
  void Close();
  /// Copies `count` bytes from `source` in once there is room for all of
  /// them, polling at the write interval (SetWaitCountWrite()). The wait
  /// fails once the time-out passes without the reader taking anything.
  /// Nothing is copied on failure.
  /// @return 0, IDB_ERR_RING_SIZE (count above the capacity, or the ring
  ///         was closed or reopened with another capacity during the wait),
  ///         IDB_ERR_BLOCKED (terminate flag), IDB_ERR_RING_WRITE_TIMEOUT,
  ///         IDB_ERR_NULL_ARGUMENT.
  KULONG Write(const unsigned char* source, KULONG count);
  /// Copies `count` bytes out into `destination` once they are there,
  /// polling at the read interval (SetWaitCountRead()). The wait fails once
  /// the time-out passes without the writer adding anything. When the
  /// end-of-write flag ends the wait with fewer bytes, those are copied and
  /// their number stored in `delivered` (optional; without it the result is
  /// IDB_ERR_RING_SIZE and nothing is copied); a full read leaves
  /// `delivered` untouched.
  /// @return 0, IDB_ERR_RING_SIZE, IDB_ERR_BLOCKED (terminate flag),
  ///         IDB_ERR_RING_READ_TIMEOUT, IDB_ERR_NULL_ARGUMENT.
  KULONG Read(unsigned char* destination, KULONG count, KULONG* delivered);
  /// Puts the write side back to offset 0 with wrap count 0.
  void SetWritePosition();
  /// Puts the read side back to offset 0 with wrap count 0.
  void SetReadPosition();
  /// Sets how long a wait may go without progress before it fails, in
  /// milliseconds.
  void SetTimeOutCount(KULONG milliseconds);
  /// Sets (non-zero) or clears the terminate flag: while it is set, Read()
  /// and Write() return IDB_ERR_BLOCKED, waiting ones within one poll.
  void SetTerminate(int terminate);
  /// Sets (non-zero) or clears the end-of-write flag: the writer's word
  /// that no more bytes come, so that Read() may return a shorter rest.
  void SetEndWriteBuffer(int end);
  /// The end-of-write flag as last set.
  int GetEndWriteBuffer();
  /// 1 when unread data has been written, else 0.
  int GetStartWriteBuffer();
  /// Sets (non-zero) or clears the read time-out reset flag: while it is
  /// set, a read whose time-out runs out starts counting again instead of
  /// failing.
  void ResetTimeOutRead(int reset);
  /// As ResetTimeOutRead(), for writes.
  void ResetTimeOutWrite(int reset);
  /// Read poll interval: 500 ms when `slow` is non-zero, else 20 ms.
  void SetWaitCountRead(int slow);
  /// Write poll interval: 1000 ms when `slow` is non-zero, else 50 ms.
  void SetWaitCountWrite(int slow);
  /// Writes the capacity (nothing when `size` is null).
  void GetBufferSize(KULONG* size);
  /// Stores the owner's identifier; no ring operation uses it.
  void SetID(unsigned short id);
  /// Takes the ring's recursive lock, for callers that group ring calls;
  /// never hold it across a waiting Read() or Write() of another thread.
  void Lock() KORVAL_ACQUIRE(m_Lock);
  /// Releases one Lock().
  void Unlock() KORVAL_RELEASE(m_Lock);

 private:
  bool StorageChanged(KULONG capacity_at_start) KORVAL_REQUIRES(m_Lock);
  KULONG BytesHeldLocked() KORVAL_REQUIRES(m_Lock);
  void CopyInLocked(const unsigned char* source, KULONG count) KORVAL_REQUIRES(m_Lock);
  void CopyOutLocked(unsigned char* destination, KULONG count) KORVAL_REQUIRES(m_Lock);
  // Wakes the waiting Read or Write so that it checks the ring again.
  void WakeWaiters();

  // The block comes from the library's allocator and goes back to it.
  std::unique_ptr<unsigned char[], void (*)(void*)> m_Storage KORVAL_GUARDED_BY(m_Lock);
  KULONG m_Capacity KORVAL_GUARDED_BY(m_Lock);
  KULONG m_ReadPosition KORVAL_GUARDED_BY(m_Lock);
  KULONG m_WritePosition KORVAL_GUARDED_BY(m_Lock);
  KULONG m_ReadWrapCount KORVAL_GUARDED_BY(m_Lock);
  KULONG m_WriteWrapCount KORVAL_GUARDED_BY(m_Lock);
  KULONG m_TimeOutCount KORVAL_GUARDED_BY(m_Lock);
  int m_Terminate KORVAL_GUARDED_BY(m_Lock);
  int m_EndWrite KORVAL_GUARDED_BY(m_Lock);
  int m_ResetTimeOutRead KORVAL_GUARDED_BY(m_Lock);
  int m_ResetTimeOutWrite KORVAL_GUARDED_BY(m_Lock);
  int m_ReadWait KORVAL_GUARDED_BY(m_Lock);
  int m_WriteWait KORVAL_GUARDED_BY(m_Lock);
  CCriticalSection m_Lock;
  // Thread-safe by itself; null when it could not be created (the waits
  // then only sleep).
  std::unique_ptr<korval::platform::WakeEvent> m_Wake;
  std::uint16_t m_ID;
};

#endif  // KORVAL_RING_H_
