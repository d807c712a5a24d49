// SPDX-License-Identifier: MIT
#include "server/device_condition.h"

#include <korval/result_codes.h>

namespace korval::server {

KULONG ConditionCode(sim::DeviceCondition condition) {
  switch (condition) {
    case sim::DeviceCondition::kJammed: return IDB_ERR_PAPER_JAM;
    case sim::DeviceCondition::kCoverOpen: return IDB_ERR_COVER_OPEN;
    case sim::DeviceCondition::kBusy: return IDB_ERR_DEVICE_BUSY;
    case sim::DeviceCondition::kIoError: return IDB_ERR_DEVICE_GONE;
    default: return 0;
  }
}

}  // namespace korval::server
