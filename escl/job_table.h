// SPDX-License-Identifier: MIT
// The scan jobs the server knows: the one that runs and the latest finished
// ones, for ScannerStatus and for the job routes. Not thread-safe: the
// server holds its own lock around it.
#ifndef KORVAL_ESCL_JOB_TABLE_H_
#define KORVAL_ESCL_JOB_TABLE_H_

#include <cstddef>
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

struct Job {
  std::string uuid;
  JobState state = JobState::kPending;
  double created = 0.0;        // seconds on the server's clock
  std::uint32_t pages = 0;     // pages the job will scan
  std::uint32_t completed = 0; // pages scanned so far
  std::uint32_t transferred = 0;
  // A device condition's pwg:JobStateReason beside the state's own (a
  // jam, an open cover, cancel pressed on the device); nullptr: none.
  const char* condition = nullptr;
};

// A job as ScannerStatus reports it.
struct JobSnapshot {
  std::string uuid;
  JobState state;
  std::uint32_t age_seconds;
  std::uint32_t images_completed;
  std::uint32_t images_to_transfer;
  const char* condition = nullptr;  // see Job::condition
};

class JobTable {
 public:
  explicit JobTable(std::size_t keep) : keep_(keep) {}

  // Adds a Pending job; forgets the oldest finished ones beyond the limit.
  Job& Add(std::string uuid, std::uint32_t pages, double now);
  // nullptr when unknown.
  Job* Find(const std::string& uuid);
  // The job that is not finished, or nullptr.
  Job* Active();
  // Newest first.
  std::vector<JobSnapshot> Snapshot(double now) const;
  std::size_t size() const { return jobs_.size(); }

 private:
  std::size_t keep_;
  std::vector<Job> jobs_;  // oldest first
};

}  // namespace korval::escl

#endif  // KORVAL_ESCL_JOB_TABLE_H_
