// SPDX-License-Identifier: MIT
// ImageDB's core image and ring operations: each passes the gate, checks
// its pointers, selects the core image or ring and forwards; the waiting
// happens inside the forwarded operation with no ImageDB lock held.
#include <korval/image_db.h>

#include <korval/result_codes.h>

#include "frame/section_guard.h"
#include "imagedb/image_db_gate.h"
#include "platform/file_error.h"

using korval::SectionGuard;
using korval::imagedb::Gated;
using korval::imagedb::GatedValue;
using korval::imagedb::GatedVoid;
using korval::imagedb::Present;
using korval::imagedb::PresentOr;
using korval::imagedb::Tail;

// --- Core images ------------------------------------------------------------

CoreImageData& ImageDB::CurrentCoreImage() {
  // The lock covers only the reading of the number and is released on return. A switch of the
  // selection during a long read or write therefore affects later calls, not the one already
  // running on the returned image.
  SectionGuard core(CurrentCoreLock);
  return m_CurrentCoreImage == 2 ? m_CoreImage2 : m_CoreImage1;
}

KULONG ImageDB::GetCoreImageProperty(CORE_IMAGE_PROPERTY* property) {
  return Gated(*this, Tail::kStoreNothing, Present(property), [&] {
    CurrentCoreImage().GetCoreImageProperty(property);
    // Success is reported by hand, since the forwarded call's own result is not used.
    return KULONG{0};
  });
}

KULONG ImageDB::SetCoreImageProperty(const CORE_IMAGE_PROPERTY& property) {
  return Gated(*this, Tail::kStoreEvery, [&] { return CurrentCoreImage().SetCoreImageProperty(property); });
}

KULONG ImageDB::ReadCoreImageBuffer(unsigned char* destination, KULONG offset, KULONG count) {
  return Gated(*this, Tail::kStoreEvery, Present(destination),
               [&] { return CurrentCoreImage().ReadBuffer(destination, offset, count); });
}

KULONG ImageDB::WriteCoreImageBuffer(const unsigned char* source, KULONG offset, KULONG count) {
  return Gated(*this, Tail::kStoreEvery, Present(source),
               [&] { return CurrentCoreImage().WriteBuffer(source, offset, count); });
}

void ImageDB::ResetCoreImageWritePoint() {
  GatedVoid(*this, [&] { CurrentCoreImage().ResetWritePoint(); });
}

void ImageDB::SetCoreImageWritePoint() {
  GatedVoid(*this, [&] { CurrentCoreImage().SetWritePoint(); });
}

KULONG ImageDB::SaveCoreImageData(const wchar_t* const file_name) {
  // Declared before the gate is entered, so it is still in force while the whole call runs and
  // ends only after the result is known.
  korval::platform::FileErrorScope file_error;  // errno on return: the cause of a failure
  // A missing name is reported as IDB_ERR_CORE_SAVE, the code chosen here, in place of the one
  // Present would give.
  return Gated(*this, Tail::kStoreEvery, PresentOr(IDB_ERR_CORE_SAVE, file_name),
               [&] { return CurrentCoreImage().Save(file_name); });
}

KULONG ImageDB::LoadCoreImageData(const wchar_t* const file_name) {
  korval::platform::FileErrorScope file_error;  // errno on return: the cause of a failure
  // The name has no Present check at this level, so Load receives it exactly as the caller gave
  // it.
  return Gated(*this, Tail::kStoreNothing, [&] { return CurrentCoreImage().Load(file_name); });
}

int ImageDB::CheckCoreImageBuffer() {
  // The result is an int and not a result code type, so the value returned for a blocked object is
  // converted to match.
  return GatedValue(*this, static_cast<int>(IDB_ERR_BLOCKED), [&] { return CurrentCoreImage().CheckBuffer(); });
}

KULONG ImageDB::ZeroSetCoreImageBuffer() {
  return Gated(*this, Tail::kStoreNothing, [&] { return CurrentCoreImage().ZeroSetBuffer(); });
}

KULONG ImageDB::GetCurrentCoreImageData(unsigned char* number) {
  return Gated(*this, Tail::kStoreNothing, Present(number), [&] {
    // Held just for the copy, so the number read is one that SetCurrentCoreImageData stored
    // completely.
    SectionGuard core(CurrentCoreLock);
    *number = m_CurrentCoreImage;
    return KULONG{0};
  });
}

KULONG ImageDB::SetCurrentCoreImageData(unsigned char number) {
  return Gated(*this, Tail::kStoreEvery, [&] {
    // Refused before the lock is taken, leaving the earlier selection in place. CurrentCoreImage
    // relies on this, as it treats anything but 2 as the first image.
    if (number != 1 && number != 2) return IDB_ERR_BAD_SELECTOR;
    SectionGuard core(CurrentCoreLock);
    m_CurrentCoreImage = number;
    // Written as KULONG because the returns of this lambda must all have one type.
    return KULONG{0};
  });
}

// --- Rings --------------------------------------------------------------------

CRing* ImageDB::SelectRing(unsigned char number) {
  // Callers number the rings 1 and 2, whereas Initialize gives the same rings the IDs 0 and 1. Any
  // other number, 0 included, yields null, which OnRing turns into an error.
  if (number == 1) return &m_Ring1;
  if (number == 2) return &m_Ring2;
  return nullptr;
}

namespace {

// Runs `work` on the selected ring; a number that names none fails.
template <typename Work>
KULONG OnRing(CRing* ring, Work&& work) {
  // The one place where a bad ring number is caught, so the work passed in can take a reference
  // and never meets a null ring.
  if (ring == nullptr) return IDB_ERR_BAD_SELECTOR;
  return work(*ring);
}

}  // namespace

KULONG ImageDB::ReadRingBuffer(unsigned char ring, unsigned char* destination, KULONG count, KULONG* delivered) {
  return Gated(*this, Tail::kStoreEvery, Present(destination), [&] {
    // Only the destination is checked on the way in; delivered goes on to Read as given. Read may
    // wait for data, which is why no ImageDB lock is held around it.
    return OnRing(SelectRing(ring), [&](CRing& r) { return r.Read(destination, count, delivered); });
  });
}

KULONG ImageDB::WriteRingBuffer(unsigned char ring, const unsigned char* source, KULONG count) {
  return Gated(*this, Tail::kStoreEvery, Present(source),
               [&] { return OnRing(SelectRing(ring), [&](CRing& r) { return r.Write(source, count); }); });
}

KULONG ImageDB::ResetRingBufferReadPoint(unsigned char ring) {
  return Gated(*this, Tail::kStoreEvery, [&] {
    // Zero here means that the ring number was valid and the position call was made; that call's
    // own outcome is not passed on.
    return OnRing(SelectRing(ring), [](CRing& r) {
      r.SetReadPosition();
      return KULONG{0};
    });
  });
}

KULONG ImageDB::ResetRingBufferWritePoint(unsigned char ring) {
  return Gated(*this, Tail::kStoreEvery, [&] {
    return OnRing(SelectRing(ring), [](CRing& r) {
      r.SetWritePosition();
      return KULONG{0};
    });
  });
}

KULONG ImageDB::SetEndWriteBuffer(unsigned char ring, int end) {
  return Gated(*this, Tail::kStoreEvery, [&] {
    // The flag is passed on unchanged, and it concerns the selected ring alone; the other ring
    // needs its own call.
    return OnRing(SelectRing(ring), [&](CRing& r) {
      r.SetEndWriteBuffer(end);
      return KULONG{0};
    });
  });
}

KULONG ImageDB::GetEndWriteBuffer(unsigned char ring, int* end) {
  return Gated(*this, Tail::kStoreEvery, Present(end), [&] {
    // With a bad ring number this never runs, so the caller's variable keeps its old value and
    // must not be read unless the result is zero.
    return OnRing(SelectRing(ring), [&](CRing& r) {
      *end = r.GetEndWriteBuffer();
      return KULONG{0};
    });
  });
}

KULONG ImageDB::GetStartWriteRingBuffer(unsigned char ring, int* started) {
  return Gated(*this, Tail::kStoreEvery, Present(started), [&] {
    // As with GetEndWriteBuffer, the output is written only once a ring has been found.
    return OnRing(SelectRing(ring), [&](CRing& r) {
      *started = r.GetStartWriteBuffer();
      return KULONG{0};
    });
  });
}

KULONG ImageDB::ResetRingBufferTimeOutRead(unsigned char ring, int reset) {
  return Gated(*this, Tail::kStoreEvery, [&] {
    return OnRing(SelectRing(ring), [&](CRing& r) {
      r.ResetTimeOutRead(reset);
      return KULONG{0};
    });
  });
}

KULONG ImageDB::ResetRingBufferTimeOutWrite(unsigned char ring, int reset) {
  return Gated(*this, Tail::kStoreEvery, [&] {
    return OnRing(SelectRing(ring), [&](CRing& r) {
      // Acts on the write side only; ResetRingBufferTimeOutRead is the separate call for the read
      // side.
      r.ResetTimeOutWrite(reset);
      return KULONG{0};
    });
  });
}

KULONG ImageDB::GetRingBufferSize(unsigned char ring, KULONG* size) {
  return Gated(*this, Tail::kStoreEvery, [&] {
    return OnRing(SelectRing(ring), [&](CRing& r) {
      // The ring fills in the size itself, through the caller's pointer, which is handed over
      // without a Present check at this level.
      r.GetBufferSize(size);
      return KULONG{0};
    });
  });
}
