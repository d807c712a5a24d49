// SPDX-License-Identifier: MIT
// ImageDB's shared failure state: the stored error, the cancel flag, the
// block-out test that every gate runs, the resets, and the marking of the
// rings, core images and queued transfer images that makes waiters leave.
#include <korval/image_db.h>

#include <korval/result_codes.h>

#include "frame/section_guard.h"
#include "imagedb/xfer_image_data.h"

using korval::SectionGuard;

KULONG ImageDB::GetErrorMessage() {
  SectionGuard error(ErrorLock);
  return m_ErrorCode;
}

int ImageDB::GetCancelFlag() {
  SectionGuard cancel(CancelLock);
  return m_CancelFlag;
}

int ImageDB::IsBlockOut() {
  if (GetCancelFlag() != 0) return 1;
  return GetErrorMessage() != 0 ? 1 : 0;
}

void ImageDB::SetErrorMessage(KULONG code) {
  // The decision and the store are one hold of ErrorLock, so when threads
  // fail at once exactly one of them stores and calls back. A pending
  // cancel wins as well: SetCancelFlag decides under the same lock.
  {
    SectionGuard error(ErrorLock);
    if (GetCancelFlag() != 0 || m_ErrorCode != 0) return;
    m_ErrorCode = code;
  }
  MarkBlocked();
  IDB_MESSAGE_BOX_PROC proc = m_MessageBoxProc.load();
  if (proc == nullptr) return;
  try {
    proc(code);
  } catch (...) {
    // A host callback's exception does not travel through the library.
  }
}

void ImageDB::SetCancelFlag() {
  {
    SectionGuard error(ErrorLock);
    if (m_ErrorCode != 0) return;
    SectionGuard cancel(CancelLock);
    if (m_CancelFlag != 0) return;
    m_CancelFlag = 1;
  }
  MarkBlocked();
}

void ImageDB::ResetErrorMessage() {
  {
    SectionGuard error(ErrorLock);
    m_ErrorCode = 0;
  }
  {
    SectionGuard cancel(CancelLock);
    m_CancelFlag = 0;
  }
  m_Ring2.SetTerminate(0);
  m_Ring1.SetTerminate(0);
  m_CoreImage1.SetTerminate(0);
  m_CoreImage2.SetTerminate(0);
}

void ImageDB::ResetCancelFlag() {
  {
    SectionGuard cancel(CancelLock);
    m_CancelFlag = 0;
  }
  {
    SectionGuard error(ErrorLock);
    m_ErrorCode = 0;
  }
  m_Ring2.SetTerminate(0);
  m_Ring1.SetTerminate(0);
  m_Ring2.SetEndWriteBuffer(0);
  m_Ring1.SetEndWriteBuffer(0);
  m_CoreImage1.SetTerminate(0);
  m_CoreImage2.SetTerminate(0);
  ClearThreadFlag();
}

void ImageDB::SetMessageBoxProc(IDB_MESSAGE_BOX_PROC proc) {
  if (proc != nullptr) m_MessageBoxProc.store(proc);
}

void ImageDB::MarkBlocked() {
  m_Ring2.SetTerminate(1);
  m_Ring1.SetTerminate(1);
  m_CoreImage1.SetTerminate(1);
  m_CoreImage2.SetTerminate(1);
  SectionGuard queue(QueueLock);
  for (XferImageData* image : m_Queue) {
    if (image != nullptr) image->SetAbortFlag();
  }
  WakeQueueWaiters();
}
