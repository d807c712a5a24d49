// SPDX-License-Identifier: MIT
// ImageDB's life cycle: construction, Initialize and destruction, and the
// release of every transfer image that they and CloseAllXferImageData share.
#include <korval/image_db.h>

#include <korval/result_codes.h>

#include <cstring>
#include <new>

#include "frame/section_guard.h"
#include "imagedb/clear_bytes.h"
#include "imagedb/xfer_image_data.h"
#include "platform/allocation.h"
#include "platform/wake_event.h"

using korval::SectionGuard;

ImageDB::ImageDB()
    : m_CurrentCoreImage(1),
      m_TotalPage(0),
      m_ScanImage(nullptr),
      m_XferImage(nullptr),
      m_QueueWrite(0),
      m_QueueRead(0),
      m_ScanPage(0),
      m_XferPage(0),
      m_XferLine{0, 0},
      m_ProcessedLine{0, 0},
      m_CropCount(0),
      m_ErrorCode(0),
      m_CancelFlag(0),
      m_MessageBoxProc(nullptr),
      m_ThreadFlag2(0),
      m_ThreadFlag4(0),
      m_ThreadFlag3(0),
      m_ScanImageCounted(false),
      m_ScanImageQueued(false),
      m_QueueWake(new (std::nothrow) korval::platform::WakeEvent),
      m_ThreadFlagWake(new (std::nothrow) korval::platform::WakeEvent) {
  // g_ImageDB has static storage, zero-initialised before this runs: its
  // tables read as zeros, and clearing them leaves their pages untouched.
  // Any other instance starts with indeterminate tables, zeroed first.
  if (this != &g_ImageDB) {
    std::memset(m_StatKind3, 0, sizeof m_StatKind3);
    std::memset(m_StatKind4And5, 0, sizeof m_StatKind4And5);
    std::memset(m_CropFrames, 0, sizeof m_CropFrames);
  }
  {
    SectionGuard stats(ImageStatLock);
    ClearImageStatistics();
  }
  {
    SectionGuard scan_stats(ScanStatLock);
    ResetScanStatistics();
  }
  {
    SectionGuard crop(CropLock);
    korval::ClearBytes(m_CropFrames, sizeof m_CropFrames);
  }
  SectionGuard queue(QueueLock);
  for (XferImageData*& slot : m_Queue) slot = nullptr;
}

ImageDB::~ImageDB() {
  try {
    // Threads still waiting inside (ring and core image readers and
    // writers, the queue and delivery waits, image writers) leave first.
    {
      SectionGuard cancel(CancelLock);
      m_CancelFlag = 1;
    }
    MarkBlocked();
    {
      // Each of these locks is let go before the next is taken, so ReleaseAllImages can later take
      // them in its own order, starting with QueueLock.
      SectionGuard scan(ScanImageLock);
      if (m_ScanImage != nullptr) m_ScanImage->SetAbortFlag();
    }
    {
      SectionGuard xfer(XferImageLock);
      if (m_XferImage != nullptr) m_XferImage->SetAbortFlag();
    }
    m_CoreImage1.Free();
    m_CoreImage2.Free();
    m_Ring1.Close();
    m_Ring2.Close();
    ReleaseAllImages();
    {
      SectionGuard stats(ImageStatLock);
      m_StatKind7 = StatBlock();
      m_StatKind10 = StatBlock();
      m_StatKind11 = StatBlock();
    }
    m_MessageBoxProc.store(nullptr);
  } catch (...) {
    // Nothing may leave a destructor; the members are destroyed regardless.
  }
}

KULONG ImageDB::Initialize() {
  {
    SectionGuard core(CurrentCoreLock);
    m_CurrentCoreImage = 1;
  }
  {
    SectionGuard stats(ImageStatLock);
    m_StatKind7 = StatBlock();
    m_StatKind10 = StatBlock();
    m_StatKind11 = StatBlock();
    ClearImageStatistics();
  }
  {
    SectionGuard scan_stats(ScanStatLock);
    ResetScanStatistics();
  }
  {
    SectionGuard crop(CropLock);
    korval::ClearBytes(m_CropFrames, sizeof m_CropFrames);
    m_CropCount = 0;
  }
  {
    SectionGuard error(ErrorLock);
    m_ErrorCode = 0;
  }
  {
    SectionGuard cancel(CancelLock);
    m_CancelFlag = 0;
  }
  m_MessageBoxProc.store(nullptr);
  ReleaseAllImages();
  {
    SectionGuard page(PageLock);
    m_ScanPage = 0;
    m_XferPage = 0;
    m_TotalPage = 0;
  }
  WakeQueueWaiters();
  m_Ring1.Close();
  m_Ring2.Close();
  ClearThreadFlag();
  for (CRing* ring : {&m_Ring1, &m_Ring2}) {
    KULONG result = ring->Open();
    if (result != 0) {
      SetErrorMessage(result);
      return result;
    }
  }
  m_Ring1.SetID(0);
  m_Ring2.SetID(1);
  return 0;
}

void ImageDB::ReleaseAllImages() {
  // QueueLock is held throughout (the current images' locks nest inside
  // it), so that a scanner waiting for room cannot queue its image between
  // the emptying of the queue and the deletion of that image.
  SectionGuard queue(QueueLock);
  for (XferImageData*& slot : m_Queue) {
    XferImageData* image = slot;
    if (image == nullptr) continue;
    {
      SectionGuard xfer(XferImageLock);
      // The queued image may also be the current one. Clearing that pointer before the deletion
      // keeps the later steps from destroying the same image twice.
      if (m_XferImage == image) m_XferImage = nullptr;
    }
    {
      SectionGuard scan(ScanImageLock);
      if (m_ScanImage == image) ForgetScanImage();
    }
    DestroyImage(image);
    slot = nullptr;
  }
  m_QueueWrite = 0;
  m_QueueRead = 0;
  {
    SectionGuard scan(ScanImageLock);
    // Whatever is still here was not in the queue, such as an image being scanned that has not
    // been queued yet.
    if (XferImageData* image = m_ScanImage) {
      {
        SectionGuard xfer(XferImageLock);
        if (m_XferImage == image) m_XferImage = nullptr;
      }
      ForgetScanImage();
      DestroyImage(image);
    }
  }
  SectionGuard xfer(XferImageLock);
  // Left over only if it was neither queued nor the scan image, as both earlier steps clear this
  // pointer on a match.
  if (XferImageData* image = m_XferImage) {
    m_XferImage = nullptr;
    DestroyImage(image);
  }
  WakeQueueWaiters();
}

void ImageDB::DestroyImage(XferImageData* image) {
  // Storage is closed while the object still exists. Callers drop their current-image pointers
  // first, under the locks that guard them.
  image->CloseStorage();
  korval::platform::Delete(image);
}

void ImageDB::ForgetScanImage() {
  // Only forgets the image; deleting it stays with the caller, which must keep its own pointer.
  // Both calls above hold ScanImageLock.
  m_ScanImage = nullptr;
  m_ScanImageCounted = false;
  m_ScanImageQueued = false;
  WakeQueueWaiters();
}

void ImageDB::WakeQueueWaiters() {
  // The event is created with a non-throwing new in the constructor, so it can be null; then there
  // is nothing to notify.
  if (m_QueueWake) m_QueueWake->Notify();
}

void ImageDB::WakeThreadFlagWaiters() {
  if (m_ThreadFlagWake) m_ThreadFlagWake->Notify();
}
