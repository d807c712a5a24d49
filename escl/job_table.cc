// SPDX-License-Identifier: MIT
#include "escl/job_table.h"

namespace korval::escl {

const char* JobStateName(JobState state) {
  switch (state) {
    case JobState::kPending: return "Pending";
    case JobState::kProcessing: return "Processing";
    case JobState::kCompleted: return "Completed";
    case JobState::kCanceled: return "Canceled";
    case JobState::kAborted: return "Aborted";
  }
  return "Aborted";
}

const char* JobStateReason(JobState state) {
  switch (state) {
    case JobState::kPending: return "JobQueued";
    case JobState::kProcessing: return "JobScanning";
    case JobState::kCompleted: return "JobCompletedSuccessfully";
    case JobState::kCanceled: return "JobCanceledByUser";
    case JobState::kAborted: return "AbortedBySystem";
  }
  return "AbortedBySystem";
}

}  // namespace korval::escl
