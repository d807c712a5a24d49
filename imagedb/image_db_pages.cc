// SPDX-License-Identifier: MIT
// ImageDB's page counters: the pages the host expects, the pages scanned
// and the page being delivered. No gate, so that they work while blocked;
// each operation is one hold of PageLock, so the three are of one moment.
#include <korval/image_db.h>

#include "frame/section_guard.h"

using korval::SectionGuard;

void ImageDB::SetTotalPage(int total) {
  SectionGuard page(PageLock);
  m_TotalPage = total;
}

void ImageDB::GetPageInfo(IDB_PAGE_INFO* info) {
  if (info == nullptr) return;
  SectionGuard page(PageLock);
  info->TotalPage = m_TotalPage;
  info->XferPage = m_XferPage;
  info->ScanPage = m_ScanPage;
}

void ImageDB::SetPageInfo(const IDB_PAGE_INFO& info) {
  SectionGuard page(PageLock);
  m_TotalPage = info.TotalPage;
  m_XferPage = info.XferPage;
  m_ScanPage = info.ScanPage;
  WakeQueueWaiters();
}

void ImageDB::ResetPageInfo() {
  SectionGuard page(PageLock);
  m_TotalPage = 0;
  m_XferPage = 1;
  m_ScanPage = 0;
  WakeQueueWaiters();
}

void ImageDB::ForceEndPage() {
  SectionGuard page(PageLock);
  if (m_TotalPage == 0) m_TotalPage = 1;
  m_XferPage = m_TotalPage;
  m_ScanPage = m_TotalPage;
  WakeQueueWaiters();
}
