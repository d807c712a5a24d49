// SPDX-License-Identifier: MIT
/// @file
/// IDB_PAGE_INFO: the three page counters of the image database, carried in
/// one record so that they are read and set as values of one moment
/// (ImageDB::GetPageInfo, ImageDB::SetPageInfo).
///
/// A plain record; the library copies it under one hold of its page lock.
#ifndef KORVAL_PAGE_INFO_H_
#define KORVAL_PAGE_INFO_H_

#include <cstdint>

/// The three page counters of ImageDB at one moment.
struct IDB_PAGE_INFO {
  std::int32_t TotalPage;  ///< pages the host expects
  std::int32_t XferPage;   ///< number of the page being delivered
  std::int32_t ScanPage;   ///< scan images allocated and not given up
};
static_assert(sizeof(IDB_PAGE_INFO) == 12, "IDB_PAGE_INFO must keep its field sizes");

#endif  // KORVAL_PAGE_INFO_H_
