// SPDX-License-Identifier: MIT
// A real device's condition (sim::DeviceCondition, from a SANE device) as
// the result code of the simulated fault that stands for it, so that both
// are reported in eSCL by one table (escl/documents.cc).
#ifndef KORVAL_SERVER_DEVICE_CONDITION_H_
#define KORVAL_SERVER_DEVICE_CONDITION_H_

#include <korval/types.h>

#include "sim/page_source.h"

namespace korval::server {

// IDB_ERR_PAPER_JAM, IDB_ERR_COVER_OPEN, IDB_ERR_DEVICE_BUSY or
// IDB_ERR_DEVICE_GONE (an I/O error); 0 for none and for an empty feeder,
// which ends a job as complete.
KULONG ConditionCode(sim::DeviceCondition condition);

}  // namespace korval::server

#endif  // KORVAL_SERVER_DEVICE_CONDITION_H_
