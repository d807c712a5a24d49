// SPDX-License-Identifier: MIT
// ImageDB's delivering side: learning, reading, handing out and saving the
// current transfer image, closing it, and closing everything at once.
#include <korval/image_db.h>

#include <korval/result_codes.h>

#include "frame/section_guard.h"
#include "imagedb/image_db_gate.h"
#include "imagedb/xfer_image_data.h"
#include "platform/file_error.h"

using korval::SectionGuard;
using korval::imagedb::Gated;
using korval::imagedb::Present;
using korval::imagedb::PresentOr;
using korval::imagedb::Room;
using korval::imagedb::Tail;
using korval::imagedb::WorkResult;

// XferImageLock stays held for the whole of `work`, so CloseTransferImage, which takes the same
// lock, cannot destroy the image while it is being read or saved. With no current image `work`
// does not run and the result is IDB_ERR_NO_IMAGE.
template <typename Work>
KULONG ImageDB::WithXferImage(Work&& work) {
  SectionGuard xfer(XferImageLock);
  if (m_XferImage == nullptr) return IDB_ERR_NO_IMAGE;
  return work(*m_XferImage);
}

KULONG ImageDB::IsEnableGetXferProperty(int* valid) {
  return Gated(*this, Tail::kStoreEvery, Present(valid), [&] {
    // The lock is taken only after this call; a failure returns before *valid is written.
    KULONG result = SetXferImageFromDataQueue();
    if (result != 0) return result;
    SectionGuard xfer(XferImageLock);
    *valid = m_XferImage != nullptr ? m_XferImage->GetPropertyValidFlag() : 0;
    return KULONG{0};
  });
}

KULONG ImageDB::GetXferImageProperty(XFER_IMAGE_PROPERTY* property) {
  return Gated(*this, Tail::kStoreAllButBlocked,
               [&] { return WithXferImage([&](XferImageData& image) { return image.GetProperty(property); }); });
}

// Having no image is an ordinary answer here, complete 0 with result 0, where users of
// WithXferImage get IDB_ERR_NO_IMAGE.
KULONG ImageDB::IsEnableReadXferData(int* complete) {
  return Gated(*this, Tail::kStoreNothing, Present(complete), [&] {
    SectionGuard xfer(XferImageLock);
    *complete = m_XferImage != nullptr ? m_XferImage->GetCompleteFlag() : 0;
    return KULONG{0};
  });
}

KULONG ImageDB::ReadXferImageData(unsigned char* destination, KULONG first_row, KULONG row_count,
                                  KULONG bytes_per_row) {
  return Gated(*this, Tail::kStoreAllButBlocked, Present(destination), [&] {
    return WithXferImage(
        [&](XferImageData& image) { return image.ReadLines(destination, first_row, row_count, bytes_per_row); });
  });
}

KULONG ImageDB::GetXferImageDataSaveFileName(wchar_t* buffer, KULONG size) {
  return Gated(*this, Tail::kStoreAllButBlocked, Room(buffer, size), [&] {
    // The second field marks kSaveFileNameTooLong apart from other failures, which are passed on
    // with false.
    KULONG result = WithXferImage([&](XferImageData& image) { return image.GetSaveFileName(buffer, size); });
    return WorkResult{result, result == XferImageData::kSaveFileNameTooLong};
  });
}

KULONG ImageDB::GetXferImageDataDocumentType(unsigned short* document_type) {
  return Gated(*this, Tail::kStoreAllButBlocked, Present(document_type), [&] {
    return WithXferImage([&](XferImageData& image) {
      *document_type = image.GetDocumentType();
      return KULONG{0};
    });
  });
}

KULONG ImageDB::GetXferImageDataDIBHandle(void** handle) {
  return Gated(*this, Tail::kStoreEvery, Present(handle),
               [&] { return WithXferImage([&](XferImageData& image) { return image.DetachDIB(handle); }); });
}

KULONG ImageDB::SaveXferImageData(const wchar_t* const path) {
  korval::platform::FileErrorScope file_error;  // errno on return: the cause of a failure
  return Gated(*this, Tail::kStoreEvery, PresentOr(IDB_ERR_XFER_SAVE, path),
               [&] { return WithXferImage([&](XferImageData& image) { return image.SaveToFile(path); }); });
}

// A missing image and one whose complete flag is not 1 both give IDB_ERR_NO_IMAGE, and an
// incomplete image stays current.
KULONG ImageDB::CloseTransferImage() {
  SectionGuard xfer(XferImageLock);
  XferImageData* image = m_XferImage;
  if (image == nullptr || image->GetCompleteFlag() != 1) return IDB_ERR_NO_IMAGE;
  // Cleared under the lock before the image is destroyed, so no holder of XferImageLock finds a
  // pointer to a destroyed image.
  m_XferImage = nullptr;
  DestroyImage(image);
  WakeQueueWaiters();
  return 0;
}

// Moves on to the next page only after a successful close; a failure returns before m_XferPage and
// the line info are touched. PageLock is taken after CloseTransferImage has released
// XferImageLock, so the two are not nested here.
KULONG ImageDB::CloseXferImageData() {
  KULONG result = Gated(*this, Tail::kStoreEvery, [&] { return CloseTransferImage(); });
  if (result != 0) return result;
  {
    SectionGuard page(PageLock);
    ++m_XferPage;
  }
  // CloseTransferImage woke the waiters before m_XferPage moved on, so they are woken again to see
  // the new count.
  WakeQueueWaiters();
  return ResetXferLineInfo();
}

void ImageDB::CloseAllXferImageData() {
  ReleaseAllImages();
  ResetPageInfo();
}
