// SPDX-License-Identifier: MIT
// ImageDB's transfer queue: a ring of 10002 slots through which scan images
// pass to the delivering side. A slot is free when it holds null; the
// reader finds the queue empty when the slot at its position is free, the
// writer finds it full when the slot at its position is taken. Putting and
// taking are constant-time and allocate nothing.
#include <korval/image_db.h>

#include <korval/result_codes.h>

#include "frame/section_guard.h"
#include "imagedb/image_db_gate.h"
#include "platform/poll_wait.h"
#include "platform/wake_event.h"

using korval::SectionGuard;
using korval::imagedb::Gated;
using korval::imagedb::Tail;

namespace {

constexpr std::uint32_t kQueuePollMs = 50;

std::uint16_t NextSlot(std::uint16_t slot) {
  return static_cast<std::uint16_t>(slot + 1 == ImageDB::kQueueSlots ? 0 : slot + 1);
}

std::uint16_t PreviousSlot(std::uint16_t slot) {
  return static_cast<std::uint16_t>(slot == 0 ? ImageDB::kQueueSlots - 1 : slot - 1);
}

}  // namespace

KULONG ImageDB::SetXferImageToDataQueue(const XferImageData** image) {
  return Gated(*this, Tail::kStoreNothing, [&] {
    KULONG result = QueueScanImage(image);
    // An image given up while it waited (IDB_ERR_NO_IMAGE) was the giving
    // side's decision, and a block is not a failure of its own; only a
    // refused request is stored.
    if (result == IDB_ERR_IMAGE_BUSY) SetErrorMessage(result);
    return result;
  });
}

KULONG ImageDB::QueueScanImage(const XferImageData** image) {
  if (image == nullptr || *image == nullptr) return IDB_ERR_IMAGE_BUSY;
  const XferImageData* wanted = *image;
  KULONG result = 0;
  // Checked again on every poll and right before the store, so that a
  // cancel releases the wait and an image deleted meanwhile (by
  // DeleteScanImageData, CloseAllXferImageData or Initialize) is never
  // queued. True when the wait is over with `result`.
  auto attempt = [&]() -> bool {
    SectionGuard queue(QueueLock);
    if (IsBlockOut() != 0) {
      result = IDB_ERR_BLOCKED;
      return true;
    }
    SectionGuard scan(ScanImageLock);
    if (m_ScanImage == nullptr || m_ScanImage != wanted) {
      result = IDB_ERR_NO_IMAGE;
      return true;
    }
    if (m_ScanImageQueued) {
      result = IDB_ERR_IMAGE_BUSY;
      return true;
    }
    if (m_Queue[m_QueueWrite] != nullptr) return false;
    m_Queue[m_QueueWrite] = m_ScanImage;
    m_QueueWrite = NextSlot(m_QueueWrite);
    m_ScanImageQueued = true;
    result = 0;
    return true;
  };
  std::uint64_t seen = korval::platform::WakeCount(m_QueueWake.get());
  for (;;) {
    if (attempt()) return result;
    if (korval::platform::WaitOneInterval(m_QueueWake.get(), kQueuePollMs, &seen, attempt)) return result;
    seen = korval::platform::WakeCount(m_QueueWake.get());
  }
}

KULONG ImageDB::SetXferImageFromDataQueue() {
  return Gated(*this, Tail::kStoreEvery, [&] { return TakeFromQueue(); });
}

KULONG ImageDB::TakeFromQueue() {
  {
    SectionGuard xfer(XferImageLock);
    if (m_XferImage != nullptr) return 0;
  }
  SectionGuard queue(QueueLock);
  XferImageData* image = m_Queue[m_QueueRead];
  if (image == nullptr) return 0;
  // The slot is cleared and the transfer image set in one hold, so the
  // image is never held by no pointer. If another delivering thread set a
  // transfer image since the check above, the image stays queued.
  SectionGuard xfer(XferImageLock);
  if (m_XferImage != nullptr) return IDB_ERR_IMAGE_BUSY;
  m_XferImage = image;
  m_Queue[m_QueueRead] = nullptr;
  m_QueueRead = NextSlot(m_QueueRead);
  WakeQueueWaiters();
  return 0;
}

void ImageDB::RemoveFromQueue(const XferImageData* image) {
  // The queued images lie from the read position up to the first free
  // slot (all slots when the queue is full).
  std::uint16_t slot = m_QueueRead;
  std::size_t seen = 0;
  while (seen < kQueueSlots && m_Queue[slot] != nullptr && m_Queue[slot] != image) {
    slot = NextSlot(slot);
    ++seen;
  }
  if (seen == kQueueSlots || m_Queue[slot] == nullptr) return;
  WakeQueueWaiters();
  if (slot == m_QueueRead) {
    m_Queue[slot] = nullptr;
    m_QueueRead = NextSlot(m_QueueRead);
    return;
  }
  // Elsewhere: close the gap by moving the later images one slot forward.
  const std::uint16_t last = PreviousSlot(m_QueueWrite);
  while (slot != last) {
    std::uint16_t next = NextSlot(slot);
    m_Queue[slot] = m_Queue[next];
    slot = next;
  }
  m_Queue[last] = nullptr;
  m_QueueWrite = last;
}
