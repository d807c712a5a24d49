// SPDX-License-Identifier: MIT
#include "server/device_condition.h"

namespace korval::server {

namespace {

using escl::Outcome;
using sim::DeviceCondition;

struct ConditionRow {
  DeviceCondition condition;
  ConditionAnswer answer;
};
// pwg:State, scan:AdfState, the NextDocument answer.
const ConditionRow kRows[] = {
    {DeviceCondition::kJammed, {{nullptr, "ScannerAdfJam"}, Outcome::kFailed, "the document feeder is jammed"}},
    {DeviceCondition::kNoDocuments, {{nullptr, "ScannerAdfEmpty"}, Outcome::kUnknown, "the document feeder is empty"}},
    {DeviceCondition::kCoverOpen, {{nullptr, "ScannerAdfDoorOpen"}, Outcome::kFailed, "the scanner's cover is open"}},
    {DeviceCondition::kBusy, {{"Processing", nullptr}, Outcome::kBusy, "the scanner is busy"}},
    {DeviceCondition::kIoError, {{"Stopped", nullptr}, Outcome::kFailed, "the scanner failed"}},
};

}  // namespace

ConditionAnswer AnswerOf(DeviceCondition condition) {
  for (const ConditionRow& row : kRows) {
    if (row.condition == condition) return row.answer;
  }
  return {};
}

}  // namespace korval::server
