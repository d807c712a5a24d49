// SPDX-License-Identifier: MIT
#include "sane/status_map.h"

#include <cstdio>

#include <korval/result_codes.h>

namespace korval::sane {

namespace {

// Codes whose meaning is nearer another status than their category's.
struct CodeStatus {
  KULONG code;
  SANE_Status status;
};
constexpr CodeStatus kCodes[] = {
    {IDB_ERR_BLOCKED, SANE_STATUS_CANCELLED},
    {IDB_ERR_IMAGE_BUSY, SANE_STATUS_DEVICE_BUSY},
    {IDB_ERR_CORE_TIMEOUT, SANE_STATUS_IO_ERROR},
    {IDB_ERR_RING_WRITE_TIMEOUT, SANE_STATUS_IO_ERROR},
    {IDB_ERR_RING_READ_TIMEOUT, SANE_STATUS_IO_ERROR},
    {IDB_ERR_THREAD_WAIT_TIMEOUT, SANE_STATUS_IO_ERROR},
    {IDB_ERR_NO_IMAGE, SANE_STATUS_IO_ERROR},
    {IDB_ERR_XFER_MAP, SANE_STATUS_IO_ERROR},
    {PDB_ERR_NOT_DEFINED, SANE_STATUS_UNSUPPORTED},
    // The device's conditions, where front ends expect them. SANE has no
    // status of its own for a double feed: the feeder jammed is nearest.
    {IDB_ERR_PAPER_JAM, SANE_STATUS_JAMMED},
    {IDB_ERR_DOUBLE_FEED, SANE_STATUS_JAMMED},
    {IDB_ERR_COVER_OPEN, SANE_STATUS_COVER_OPEN},
    {IDB_ERR_DEVICE_BUSY, SANE_STATUS_DEVICE_BUSY},
    {IDB_ERR_DEVICE_GONE, SANE_STATUS_IO_ERROR},
};

// The category byte (bits 15..8) of every other code.
struct CategoryStatus {
  KULONG category;
  SANE_Status status;
};
constexpr CategoryStatus kCategories[] = {
    {kResultCategoryResource, SANE_STATUS_NO_MEM},
    {kResultCategoryArgument, SANE_STATUS_INVAL},
    {kResultCategoryFile, SANE_STATUS_IO_ERROR},
};

}  // namespace

SANE_Status StatusOf(KULONG code) {
  if (code == 0) return SANE_STATUS_GOOD;
  for (const CodeStatus& entry : kCodes) {
    if (entry.code == code) return entry.status;
  }
  for (const CategoryStatus& entry : kCategories) {
    if (entry.category == ResultCategory(code)) return entry.status;
  }
  return SANE_STATUS_IO_ERROR;
}

SANE_Status StatusOfStoppedScan(const sim::ScanStop& stop) {
  switch (stop.cause) {
    case sim::StopCause::kFailed:
      return stop.code != 0 ? StatusOf(stop.code) : SANE_STATUS_IO_ERROR;
    case sim::StopCause::kCancelled:
      return SANE_STATUS_CANCELLED;
    case sim::StopCause::kFeederEmpty:
      return SANE_STATUS_NO_DOCS;
    case sim::StopCause::kSourceFailed:
      std::fprintf(stderr, "[korval] %s\n", stop.message.c_str());
      return SANE_STATUS_IO_ERROR;
    case sim::StopCause::kNone:
    case sim::StopCause::kComplete:
      break;
  }
  return SANE_STATUS_IO_ERROR;
}

}  // namespace korval::sane
