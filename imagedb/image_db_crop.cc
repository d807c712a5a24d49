// SPDX-License-Identifier: MIT
// ImageDB's crop frame list: up to 30 opaque 32-byte records, appended at
// the back, taken from the front, or read, replaced and removed by index.
// Each operation passes the gate and works in one hold of CropLock;
// IDB_ERR_CROP_INDEX is stored once the lock is released.
#include <korval/image_db.h>

#include <korval/result_codes.h>

#include <cstring>

#include "frame/section_guard.h"
#include "imagedb/image_db_gate.h"

using korval::SectionGuard;
using korval::imagedb::Gated;
using korval::imagedb::GatedValue;
using korval::imagedb::Present;
using korval::imagedb::Tail;

KULONG ImageDB::RemoveCropFrame(int index) {
  if (index < 0 || index >= m_CropCount) return m_CropCount == 0 ? 0 : IDB_ERR_CROP_INDEX;
  std::memmove(&m_CropFrames[index], &m_CropFrames[index + 1],
               sizeof(UIP_CropData) * static_cast<std::size_t>(m_CropCount - index - 1));
  --m_CropCount;
  return 0;
}

KULONG ImageDB::PushBackCropData(const UIP_CropData& frame) {
  return Gated(*this, Tail::kStoreEvery, [&] {
    SectionGuard crop(CropLock);
    if (m_CropCount >= kCropFrames) return IDB_ERR_CROP_INDEX;
    m_CropFrames[m_CropCount++] = frame;
    return KULONG{0};
  });
}

KULONG ImageDB::PopUpCropData(UIP_CropData* frame) {
  return Gated(*this, Tail::kStoreEvery, Present(frame), [&] {
    SectionGuard crop(CropLock);
    if (m_CropCount == 0) {
      std::memset(frame, 0, sizeof *frame);
      return KULONG{0};
    }
    *frame = m_CropFrames[0];
    // The removal passes the gate again; a cancel that came in between
    // leaves the frame copied out and still in the list.
    if (IsBlockOut() != 0) return IDB_ERR_BLOCKED;
    return RemoveCropFrame(0);
  });
}

KULONG ImageDB::GetCropData(int index, UIP_CropData* frame) {
  return Gated(*this, Tail::kStoreEvery, Present(frame), [&] {
    SectionGuard crop(CropLock);
    if (index < 0 || index >= m_CropCount) return IDB_ERR_CROP_INDEX;
    *frame = m_CropFrames[index];
    return KULONG{0};
  });
}

KULONG ImageDB::SetCropData(int index, const UIP_CropData& frame) {
  return Gated(*this, Tail::kStoreEvery, [&] {
    SectionGuard crop(CropLock);
    if (index < 0 || index >= m_CropCount) return IDB_ERR_CROP_INDEX;
    m_CropFrames[index] = frame;
    return KULONG{0};
  });
}

KULONG ImageDB::DeleteCropData(int index) {
  return Gated(*this, Tail::kStoreEvery, [&] {
    SectionGuard crop(CropLock);
    return RemoveCropFrame(index);
  });
}

KULONG ImageDB::ResetCropData() {
  return Gated(*this, Tail::kStoreEvery, [&] {
    SectionGuard crop(CropLock);
    m_CropCount = 0;
    return KULONG{0};
  });
}

int ImageDB::GetCropDataSize() {
  return GatedValue(*this, -1, [&] {
    SectionGuard crop(CropLock);
    return static_cast<int>(m_CropCount);
  });
}
