// SPDX-License-Identifier: MIT
// ImageDB's progress and line information: the processed pair written by
// the processing stage and the transferred pair written by the delivery
// stage. Every operation passes the gate and stores no failure; each copy
// is one hold of LineInfoLock.
#include <korval/image_db.h>

#include "frame/section_guard.h"
#include "imagedb/image_db_gate.h"

using korval::SectionGuard;
using korval::imagedb::Gated;
using korval::imagedb::Present;
using korval::imagedb::Tail;

KULONG ImageDB::SetProcessedLineInfo(const PROCESS_LINE_INFO& info) {
  return Gated(*this, Tail::kStoreNothing, [&] {
    SectionGuard line(LineInfoLock);
    m_ProcessedLine[0] = info.Value1;
    m_ProcessedLine[1] = info.Value2;
    return KULONG{0};
  });
}

KULONG ImageDB::ResetProcessedLineInfo() {
  return Gated(*this, Tail::kStoreNothing, [&] {
    SectionGuard line(LineInfoLock);
    m_ProcessedLine[0] = 0;
    m_ProcessedLine[1] = 0;
    return KULONG{0};
  });
}

KULONG ImageDB::SetXferLineInfo(const PROCESS_LINE_INFO& info) {
  return Gated(*this, Tail::kStoreNothing, [&] {
    SectionGuard line(LineInfoLock);
    m_XferLine[0] = info.Value1;
    m_XferLine[1] = info.Value2;
    return KULONG{0};
  });
}

KULONG ImageDB::GetXferLineInfo(PROCESS_LINE_INFO* info) {
  return Gated(*this, Tail::kStoreNothing, Present(info), [&] {
    SectionGuard line(LineInfoLock);
    info->Value1 = m_XferLine[0];
    info->Value2 = m_XferLine[1];
    return KULONG{0};
  });
}

KULONG ImageDB::ResetXferLineInfo() {
  return Gated(*this, Tail::kStoreNothing, [&] {
    SectionGuard line(LineInfoLock);
    m_XferLine[0] = 0;
    m_XferLine[1] = 0;
    return KULONG{0};
  });
}

KULONG ImageDB::GetProgressInfo(PROGRESS_INFO* info) {
  return Gated(*this, Tail::kStoreNothing, Present(info), [&] {
    SectionGuard line(LineInfoLock);
    info->ProcessedValue2 = m_ProcessedLine[1];
    info->ProcessedValue1 = m_ProcessedLine[0];
    info->XferValue1 = m_XferLine[0];
    info->XferValue2 = m_XferLine[1];
    return KULONG{0};
  });
}
