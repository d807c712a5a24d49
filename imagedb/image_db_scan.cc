// SPDX-License-Identifier: MIT
// ImageDB's scanning side: allocating the current scan image (with its
// storage fall-backs and the wait for delivery when memory runs out),
// writing it, marking it complete and giving it up.
#include <korval/image_db.h>

#include <korval/result_codes.h>

#include "frame/section_guard.h"
#include "imagedb/image_db_gate.h"
#include "imagedb/xfer_image_data.h"
#include "platform/allocation.h"
#include "platform/poll_wait.h"
#include "platform/wake_event.h"
#include "platform/file_error.h"

using korval::SectionGuard;
using korval::imagedb::Gated;
using korval::imagedb::Present;
using korval::imagedb::Tail;

namespace {

constexpr std::uint32_t kDeliveryPollMs = 50;
constexpr KULONG kStorageSegments = 2;
// Delivery modes of AllocateScanImageData.
constexpr unsigned char kDeliverWaiting = 0;   // wait for memory, never segments
constexpr unsigned char kDeliverRgbOrder = 2;  // samples kept red, green, blue

}  // namespace

// The arguments of one AllocateScanImageData that every attempt repeats.
struct ImageDB::ScanRequest {
  KULONG width, height, bits_per_sample, samples_per_pixel, orientation, resolution;
  int storage_flag;
  const wchar_t* directory;
};

template <typename Work>
KULONG ImageDB::WithScanImage(Work&& work) {
  SectionGuard scan(ScanImageLock);
  if (m_ScanImage == nullptr) return IDB_ERR_NO_IMAGE;
  return work(*m_ScanImage);
}

KULONG ImageDB::AllocateScanImageData(KULONG width, KULONG height, KULONG bits_per_sample, KULONG samples_per_pixel,
                                      KULONG orientation, KULONG resolution, int storage_flag,
                                      unsigned char delivery_mode, KULONG storage_kind, const wchar_t* directory) {
  korval::platform::FileErrorScope file_error;  // errno on return: the cause of a failure
  if (IsBlockOut() != 0) return IDB_ERR_BLOCKED;
  XferImageData* image = nullptr;
  KULONG result = 0;
  {
    SectionGuard scan(ScanImageLock);
    if (m_ScanImage != nullptr) {
      result = IDB_ERR_IMAGE_BUSY;
    } else if ((image = korval::platform::New<XferImageData>()) == nullptr) {
      result = IDB_ERR_XFER_STORAGE;
    } else {
      ForgetScanImage();
      m_ScanImage = image;
    }
  }
  if (result != 0) {
    SetErrorMessage(result);
    return result;
  }

  const ScanRequest request{width, height, bits_per_sample, samples_per_pixel, orientation, resolution,
                            storage_flag, directory};
  const KULONG first_kind =
      storage_flag != 0 && delivery_mode == kDeliverRgbOrder ? kStorageSegments : storage_kind;
  result = AllocateAttempt(image, request, first_kind);
  bool blocked = false;
  if (result == IDB_ERR_XFER_GLOBAL_ALLOC) {
    if (delivery_mode == kDeliverWaiting || storage_flag == 1) {
      WaitForDelivery();
      blocked = IsBlockOut() != 0;
      if (!blocked) {
        result = AllocateAttempt(image, request, first_kind);
        if (result == IDB_ERR_XFER_GLOBAL_ALLOC && delivery_mode != kDeliverWaiting) {
          result = AllocateAttempt(image, request, kStorageSegments);
        }
      }
    } else {
      result = AllocateAttempt(image, request, kStorageSegments);
    }
  }
  if (!blocked && result != 0) {
    // The image stays the current scan image, uncounted, with what the
    // failed allocation recorded.
    SetErrorMessage(result);
    return result;
  }

  if (delivery_mode == kDeliverRgbOrder) {
    SectionGuard scan(ScanImageLock);
    if (m_ScanImage == image) {
      image->SetSwapFlag(0);
      image->SetBottomUpFlag(1);
    }
  }
  const XferImageData* queued = image;
  result = SetXferImageToDataQueue(&queued);
  CountScannedPage(image);
  return result;
}

KULONG ImageDB::AllocateAttempt(const XferImageData* image, const ScanRequest& request, KULONG storage_kind) {
  SectionGuard scan(ScanImageLock);
  // Another thread may have given the image up during a wait.
  if (m_ScanImage == nullptr || m_ScanImage != image) return IDB_ERR_NO_IMAGE;
  return m_ScanImage->Allocate(request.width, request.height, request.bits_per_sample, request.samples_per_pixel,
                               request.orientation, request.resolution, request.storage_flag, storage_kind,
                               request.directory);
}

bool ImageDB::DeliveryPending() {
  SectionGuard queue(QueueLock);
  if (m_Queue[m_QueueRead] != nullptr) return true;
  SectionGuard xfer(XferImageLock);
  return m_XferImage != nullptr;
}

void ImageDB::WaitForDelivery() {
  // Waits while pages scanned so far are still to be closed by the
  // delivering side. With nothing queued or being delivered no close can
  // come (as after Initialize alone, transfer page 0), so it does not wait.
  std::uint64_t seen = korval::platform::WakeCount(m_QueueWake.get());
  IDB_PAGE_INFO pages;
  GetPageInfo(&pages);
  if (pages.ScanPage < pages.XferPage || !DeliveryPending()) return;
  auto over = [&]() -> bool {
    bool undelivered;
    {
      SectionGuard page(PageLock);
      undelivered = m_ScanPage >= m_XferPage;
    }
    if (GetCancelFlag() != 0 || GetErrorMessage() != 0) return true;
    return !undelivered || !DeliveryPending();
  };
  for (;;) {
    if (korval::platform::WaitOneInterval(m_QueueWake.get(), kDeliveryPollMs, &seen, over)) return;
    seen = korval::platform::WakeCount(m_QueueWake.get());
    if (over()) return;
  }
}

void ImageDB::CountScannedPage(const XferImageData* image) {
  SectionGuard scan(ScanImageLock);
  // Counted once, and only while it is still the current scan image: an
  // image given up meanwhile has already left the count.
  if (m_ScanImage == nullptr || m_ScanImage != image || m_ScanImageCounted) return;
  m_ScanImageCounted = true;
  SectionGuard page(PageLock);
  ++m_ScanPage;
}

KULONG ImageDB::GetScanImageDataAllocType(unsigned char* storage_kind) {
  return Gated(*this, Tail::kStoreAllButBlocked, Present(storage_kind), [&] {
    return WithScanImage([&](XferImageData& image) {
      *storage_kind = image.GetStorageKind();
      return KULONG{0};
    });
  });
}

KULONG ImageDB::WriteScanImageData(const unsigned char* source, KULONG first_line, KULONG line_count, KULONG pitch) {
  korval::platform::FileErrorScope file_error;  // errno on return: the cause of a failure
  return Gated(*this, Tail::kStoreAllButBlocked, Present(source), [&] {
    return WithScanImage(
        [&](XferImageData& image) { return image.WriteLines(source, first_line, line_count, pitch); });
  });
}

KULONG ImageDB::SetScanImageDataSaveFileName(const wchar_t* name) {
  return Gated(*this, Tail::kStoreAllButBlocked, Present(name),
               [&] { return WithScanImage([&](XferImageData& image) { return image.SetSaveFileName(name); }); });
}

KULONG ImageDB::SetScanImageDataDocumentType(unsigned short document_type) {
  return Gated(*this, Tail::kStoreAllButBlocked, [&] {
    return WithScanImage([&](XferImageData& image) {
      image.SetDocumentType(document_type);
      return KULONG{0};
    });
  });
}

KULONG ImageDB::SetEnableReadXferData() {
  return Gated(*this, Tail::kStoreAllButBlocked, [&] {
    SectionGuard scan(ScanImageLock);
    if (m_ScanImage == nullptr) return IDB_ERR_NO_IMAGE;
    m_ScanImage->SetCompleteFlag(1);
    ForgetScanImage();
    return KULONG{0};
  });
}

KULONG ImageDB::DeleteScanImageData() {
  {
    // One nested hold (in the lock order), so that the image cannot be
    // queued or taken for delivery while it is removed and deleted.
    SectionGuard queue(QueueLock);
    SectionGuard scan(ScanImageLock);
    if (XferImageData* image = m_ScanImage) {
      RemoveFromQueue(image);
      {
        SectionGuard xfer(XferImageLock);
        if (m_XferImage == image) m_XferImage = nullptr;
      }
      // Only a counted image lowers the count: one whose allocation failed
      // was never counted.
      if (m_ScanImageCounted) {
        SectionGuard page(PageLock);
        --m_ScanPage;
      }
      ForgetScanImage();
      DestroyImage(image);
    }
  }
  SectionGuard line(LineInfoLock);
  m_XferLine[0] = 0;
  m_XferLine[1] = 0;
  return 0;
}
