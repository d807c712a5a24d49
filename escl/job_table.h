// SPDX-License-Identifier: MIT
// The scan jobs as ScannerStatus shows them: their pwg:JobState and
// reasons. The server's job owner keeps the jobs themselves.
#ifndef KORVAL_ESCL_JOB_TABLE_H_
#define KORVAL_ESCL_JOB_TABLE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace korval::escl {

enum class JobState { kPending, kProcessing, kCompleted, kCanceled, kAborted };

const char* JobStateName(JobState state);
// The pwg:JobStateReason for a state ("JobScanning", "JobCanceledByUser", ...).
const char* JobStateReason(JobState state);
inline bool IsFinished(JobState state) {
  return state == JobState::kCompleted || state == JobState::kCanceled || state == JobState::kAborted;
}

// A job as ScannerStatus reports it.
struct JobSnapshot {
  std::string uuid;  // empty: another client's job, shown without its URI
  JobState state;
  std::uint32_t age_seconds;
  std::uint32_t images_completed;
  std::uint32_t images_to_transfer;
  // A device condition's pwg:JobStateReason beside the state's own (a
  // jam, an open cover, cancel pressed on the device); nullptr: none.
  const char* condition = nullptr;
};

}  // namespace korval::escl

#endif  // KORVAL_ESCL_JOB_TABLE_H_
