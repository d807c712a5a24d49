// SPDX-License-Identifier: MIT
// How a device condition that stopped a job (sim::DeviceCondition) is
// answered in eSCL: the scanner's state and feeder state in ScannerStatus,
// and the answer to the job's next NextDocument.
#ifndef KORVAL_SERVER_DEVICE_CONDITION_H_
#define KORVAL_SERVER_DEVICE_CONDITION_H_

#include "escl/documents.h"
#include "escl/http_status.h"
#include "sim/page_source.h"

namespace korval::server {

struct ConditionAnswer {
  escl::ScannerState state;  // null members: as the jobs and the feeder say
  escl::Outcome next_document = escl::Outcome::kFailed;
  const char* text = "the scan failed";
};

ConditionAnswer AnswerOf(sim::DeviceCondition condition);

}  // namespace korval::server

#endif  // KORVAL_SERVER_DEVICE_CONDITION_H_
