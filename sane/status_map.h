// SPDX-License-Identifier: MIT
// The library's result codes as SANE statuses, from one table.
#ifndef KORVAL_SANE_STATUS_MAP_H_
#define KORVAL_SANE_STATUS_MAP_H_

#include <sane/sane.h>

#include <korval/types.h>

#include "sim/session.h"

namespace korval::sane {

// The nearest SANE status of `code` (0 is SANE_STATUS_GOOD).
SANE_Status StatusOf(KULONG code);

// The status of a scan that stopped handing out pages: the stored
// failure's, SANE_STATUS_CANCELLED after a cancel, SANE_STATUS_NO_DOCS
// when the feeder ran empty, SANE_STATUS_IO_ERROR otherwise (a page source
// failure's reason goes to stderr).
SANE_Status StatusOfStoppedScan(const sim::ScanStop& stop);

}  // namespace korval::sane

#endif  // KORVAL_SANE_STATUS_MAP_H_
