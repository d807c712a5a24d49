// SPDX-License-Identifier: MIT
// The library's result codes as SANE statuses, from one table.
#ifndef KORVAL_SANE_STATUS_MAP_H_
#define KORVAL_SANE_STATUS_MAP_H_

#include <sane/sane.h>

#include <korval/types.h>

namespace korval::sane {

// The nearest SANE status of `code` (0 is SANE_STATUS_GOOD).
SANE_Status StatusOf(KULONG code);

// The status of a scan that the image database stopped: the stored
// failure's if there is one, SANE_STATUS_CANCELLED after a cancel, else
// the status of `code`.
SANE_Status StatusOfStoppedScan(KULONG code);

}  // namespace korval::sane

#endif  // KORVAL_SANE_STATUS_MAP_H_
