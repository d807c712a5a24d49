// SPDX-License-Identifier: MIT
#include "sane_source/sane_conditions.h"

namespace korval::sane_source {

namespace {

// Turns a SANE status into the device condition the library reports, by walking a table from the
// top and taking the first row that matches. A status without a row, such as SANE_STATUS_INVAL,
// comes out as kIoError, so a row is needed only where the answer differs.
struct StatusCondition {
  SANE_Status status;
  sim::DeviceCondition condition;
};
constexpr StatusCondition kConditions[] = {
    {SANE_STATUS_GOOD, sim::DeviceCondition::kNone},
    {SANE_STATUS_CANCELLED, sim::DeviceCondition::kNone},  // a cancel is no condition of the device
    {SANE_STATUS_JAMMED, sim::DeviceCondition::kJammed},
    {SANE_STATUS_NO_DOCS, sim::DeviceCondition::kNoDocuments},
    {SANE_STATUS_COVER_OPEN, sim::DeviceCondition::kCoverOpen},
    {SANE_STATUS_DEVICE_BUSY, sim::DeviceCondition::kBusy},
    {SANE_STATUS_IO_ERROR, sim::DeviceCondition::kIoError},
};

}  // namespace

sim::DeviceCondition ConditionOf(SANE_Status status) {
  for (const StatusCondition& entry : kConditions) {
    if (entry.status == status) return entry.condition;
  }
  return sim::DeviceCondition::kIoError;
}

}  // namespace korval::sane_source
