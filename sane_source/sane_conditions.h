// SPDX-License-Identifier: MIT
// What a SANE status says about the device, in the terms every front end
// of the library answers (sim::DeviceCondition).
#ifndef KORVAL_SANE_SOURCE_SANE_CONDITIONS_H_
#define KORVAL_SANE_SOURCE_SANE_CONDITIONS_H_

#include <sane/sane.h>

#include "sim/page_source.h"

namespace korval::sane_source {

// The device condition a failing status reports; kIoError for any other
// failure (the device cannot go on), kNone for SANE_STATUS_GOOD.
sim::DeviceCondition ConditionOf(SANE_Status status);

}  // namespace korval::sane_source

#endif  // KORVAL_SANE_SOURCE_SANE_CONDITIONS_H_
