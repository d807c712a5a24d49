// SPDX-License-Identifier: MIT
// CRing: the ring buffer between a writing and a reading thread.
#include <korval/ring.h>

#include <cstdint>
#include <cstring>
#include <new>

#include <korval/result_codes.h>

#include "buffers/ring_cursor.h"
#include "frame/section_guard.h"
#include "platform/allocation.h"
#include "platform/poll_wait.h"
#include "platform/wake_event.h"

namespace {

using korval::SectionGuard;
using korval::buffers::RingCursor;
using korval::buffers::RingSpan;

constexpr KULONG kCapacity = 30000000;
constexpr KULONG kFallbackCapacity = 10000000;
constexpr KULONG kDefaultTimeOutMs = 180000;
constexpr int kDefaultWaitMs = 20;
constexpr int kSlowReadWaitMs = 500;
constexpr int kFastReadWaitMs = 20;
constexpr int kSlowWriteWaitMs = 1000;
constexpr int kFastWriteWaitMs = 50;

// What one poll of a waiting transfer found.
struct Poll {
  bool done;     // the transfer finished or failed with `result`
  KULONG result;
  KULONG held;   // otherwise: the bytes held at this poll
};

// The wait shared by Read and Write: poll, and between polls wait for the
// side's interval, polling again whenever the other side wakes the wait.
// The wait fails with `timeout_result` once the held count has stayed the
// same for more than `timeout` ms, counted in whole intervals, unless
// `reset_requested()` says to start counting again; any movement of the
// other side restarts the count.
template <typename PollOnce, typename ResetRequested>
KULONG PollUntilDone(korval::platform::WakeEvent* wake, KULONG timeout, int wait, KULONG timeout_result,
                     PollOnce poll_once, ResetRequested reset_requested) {
  std::uint32_t sleep_ms = wait > 0 ? static_cast<std::uint32_t>(wait) : 0;
  std::uint64_t waited = 0;
  KULONG previous_held = 0;
  std::uint64_t seen = korval::platform::WakeCount(wake);
  Poll poll = poll_once();
  for (;;) {
    if (poll.done) return poll.result;
    if (waited > timeout) {
      if (!reset_requested()) return timeout_result;
      waited = 0;
    }
    if (korval::platform::WaitOneInterval(wake, sleep_ms, &seen, [&] {
          poll = poll_once();
          return poll.done;
        })) {
      return poll.result;
    }
    if (poll.held == previous_held) {
      waited += sleep_ms;
    } else {
      waited = 0;
      previous_held = poll.held;
    }
    seen = korval::platform::WakeCount(wake);
    poll = poll_once();
  }
}

}  // namespace

CRing::CRing()
    : m_Storage(nullptr, &korval::platform::Deallocate),
      m_Capacity(0),
      m_ReadPosition(0),
      m_WritePosition(0),
      m_ReadWrapCount(0),
      m_WriteWrapCount(0),
      m_TimeOutCount(kDefaultTimeOutMs),
      m_Terminate(0),
      m_EndWrite(0),
      m_ResetTimeOutRead(0),
      m_ResetTimeOutWrite(0),
      m_ReadWait(kDefaultWaitMs),
      m_WriteWait(kDefaultWaitMs),
      m_Wake(new (std::nothrow) korval::platform::WakeEvent),
      m_ID(0xFFFF) {}

CRing::~CRing() {
  SectionGuard hold(m_Lock);
  m_Storage.reset();
}

KULONG CRing::Open() {
  SectionGuard hold(m_Lock);
  m_Storage.reset();
  m_Capacity = 0;
  korval::platform::UniqueBlock<> block = korval::platform::AllocateBlock(kCapacity);
  KULONG capacity = kCapacity;
  if (!block) {
    block = korval::platform::AllocateBlock(kFallbackCapacity);
    capacity = kFallbackCapacity;
  }
  if (!block) return IDB_ERR_RING_ALLOC;
  m_Storage.reset(block.release());
  m_Capacity = capacity;
  m_ReadPosition = m_WritePosition = 0;
  m_ReadWrapCount = m_WriteWrapCount = 0;
  WakeWaiters();
  return 0;
}

void CRing::Close() {
  SectionGuard hold(m_Lock);
  m_Storage.reset();
  m_Capacity = 0;
  m_ReadPosition = m_WritePosition = 0;
  m_ReadWrapCount = m_WriteWrapCount = 0;
  m_Terminate = 0;
  WakeWaiters();
}

void CRing::WakeWaiters() {
  if (m_Wake) m_Wake->Notify();
}

// Closed, or reopened with another capacity, since the transfer began.
bool CRing::StorageChanged(KULONG capacity_at_start) {
  return m_Capacity != capacity_at_start || (m_Capacity != 0 && m_Storage == nullptr);
}

KULONG CRing::BytesHeldLocked() {
  return korval::buffers::RingBytesHeld(m_Capacity, RingCursor{m_ReadPosition, m_ReadWrapCount},
                                        RingCursor{m_WritePosition, m_WriteWrapCount});
}

void CRing::CopyInLocked(const unsigned char* source, KULONG count) {
  RingCursor write{m_WritePosition, m_WriteWrapCount};
  RingCursor read{m_ReadPosition, m_ReadWrapCount};
  KULONG start = write.position;
  RingSpan span = korval::buffers::RingAdvance(m_Capacity, count, &write);
  if (span.first != 0) std::memcpy(m_Storage.get() + start, source, span.first);
  if (span.second != 0) std::memcpy(m_Storage.get(), source + span.first, span.second);
  korval::buffers::RingNormaliseWraps(&read, &write);
  m_WritePosition = write.position;
  m_WriteWrapCount = write.wraps;
  m_ReadWrapCount = read.wraps;
  WakeWaiters();
}

void CRing::CopyOutLocked(unsigned char* destination, KULONG count) {
  RingCursor write{m_WritePosition, m_WriteWrapCount};
  RingCursor read{m_ReadPosition, m_ReadWrapCount};
  KULONG start = read.position;
  RingSpan span = korval::buffers::RingAdvance(m_Capacity, count, &read);
  if (span.first != 0) std::memcpy(destination, m_Storage.get() + start, span.first);
  if (span.second != 0) std::memcpy(destination + span.first, m_Storage.get(), span.second);
  korval::buffers::RingNormaliseWraps(&read, &write);
  m_ReadPosition = read.position;
  m_ReadWrapCount = read.wraps;
  m_WriteWrapCount = write.wraps;
  WakeWaiters();
}

KULONG CRing::Write(const unsigned char* source, KULONG count) {
  if (source == nullptr && count != 0) return IDB_ERR_NULL_ARGUMENT;
  KULONG timeout = 0;
  KULONG capacity = 0;
  int wait = 0;
  {
    SectionGuard hold(m_Lock);
    timeout = m_TimeOutCount;
    capacity = m_Capacity;
    wait = m_WriteWait;
  }
  if (count > capacity) return IDB_ERR_RING_SIZE;
  // Every poll reads both sides afresh and copies in the same hold as the
  // check that found room, so a reader's normalisation of the wrap counts,
  // a position reset or a Close and Open in between is always seen.
  return PollUntilDone(
      m_Wake.get(), timeout, wait, IDB_ERR_RING_WRITE_TIMEOUT,
      [&]() -> Poll {
        SectionGuard hold(m_Lock);
        if (m_Terminate != 0) return Poll{true, IDB_ERR_BLOCKED, 0};
        if (StorageChanged(capacity)) return Poll{true, IDB_ERR_RING_SIZE, 0};
        KULONG held = BytesHeldLocked();
        if (m_Capacity - held < count) return Poll{false, 0, held};
        CopyInLocked(source, count);
        return Poll{true, 0, held};
      },
      [&]() -> bool {
        SectionGuard hold(m_Lock);
        return m_ResetTimeOutWrite != 0;
      });
}

KULONG CRing::Read(unsigned char* destination, KULONG count, KULONG* delivered) {
  if (destination == nullptr && count != 0) return IDB_ERR_NULL_ARGUMENT;
  KULONG timeout = 0;
  KULONG capacity = 0;
  int wait = 0;
  {
    SectionGuard hold(m_Lock);
    timeout = m_TimeOutCount;
    capacity = m_Capacity;
    wait = m_ReadWait;
  }
  if (count > capacity) return IDB_ERR_RING_SIZE;
  return PollUntilDone(
      m_Wake.get(), timeout, wait, IDB_ERR_RING_READ_TIMEOUT,
      [&]() -> Poll {
        SectionGuard hold(m_Lock);
        if (m_Terminate != 0) return Poll{true, IDB_ERR_BLOCKED, 0};
        if (StorageChanged(capacity)) return Poll{true, IDB_ERR_RING_SIZE, 0};
        KULONG held = BytesHeldLocked();
        if (held >= count) {
          CopyOutLocked(destination, count);
          return Poll{true, 0, held};
        }
        if (m_EndWrite == 0) return Poll{false, 0, held};
        // The writer has finished: hand out what is left, if the caller
        // can be told how much that is.
        if (delivered == nullptr) return Poll{true, IDB_ERR_RING_SIZE, held};
        *delivered = held;
        CopyOutLocked(destination, held);
        return Poll{true, 0, held};
      },
      [&]() -> bool {
        SectionGuard hold(m_Lock);
        return m_ResetTimeOutRead != 0;
      });
}

void CRing::SetWritePosition() {
  SectionGuard hold(m_Lock);
  m_WritePosition = 0;
  m_WriteWrapCount = 0;
  WakeWaiters();
}

void CRing::SetReadPosition() {
  SectionGuard hold(m_Lock);
  m_ReadPosition = 0;
  m_ReadWrapCount = 0;
  WakeWaiters();
}

void CRing::SetTimeOutCount(KULONG milliseconds) {
  SectionGuard hold(m_Lock);
  m_TimeOutCount = milliseconds;
}

void CRing::SetTerminate(int terminate) {
  SectionGuard hold(m_Lock);
  m_Terminate = terminate;
  WakeWaiters();
}

void CRing::SetEndWriteBuffer(int end) {
  SectionGuard hold(m_Lock);
  m_EndWrite = end;
  WakeWaiters();
}

int CRing::GetEndWriteBuffer() {
  SectionGuard hold(m_Lock);
  return m_EndWrite;
}

int CRing::GetStartWriteBuffer() {
  SectionGuard hold(m_Lock);
  return m_WritePosition > m_ReadPosition || m_WriteWrapCount > m_ReadWrapCount ? 1 : 0;
}

void CRing::ResetTimeOutRead(int reset) {
  SectionGuard hold(m_Lock);
  m_ResetTimeOutRead = reset;
}

void CRing::ResetTimeOutWrite(int reset) {
  SectionGuard hold(m_Lock);
  m_ResetTimeOutWrite = reset;
}

void CRing::SetWaitCountRead(int slow) {
  SectionGuard hold(m_Lock);
  m_ReadWait = slow != 0 ? kSlowReadWaitMs : kFastReadWaitMs;
}

void CRing::SetWaitCountWrite(int slow) {
  SectionGuard hold(m_Lock);
  // 50 ms, not the 20 ms of a new ring: the fast write wait is slower.
  m_WriteWait = slow != 0 ? kSlowWriteWaitMs : kFastWriteWaitMs;
}

void CRing::GetBufferSize(KULONG* size) {
  if (size == nullptr) return;
  SectionGuard hold(m_Lock);
  *size = m_Capacity;
}

// The owner sets the id before it shares the ring; no operation reads it.
void CRing::SetID(unsigned short id) { m_ID = id; }

void CRing::Lock() { m_Lock.Lock(); }

void CRing::Unlock() { m_Lock.Unlock(); }
