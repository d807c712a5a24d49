// SPDX-License-Identifier: MIT
#include "escl/job_table.h"

#include <algorithm>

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

Job& JobTable::Add(std::string uuid, std::uint32_t pages, double now) {
  // Forget the oldest finished jobs so that at most keep_ remain with the new one.
  while (jobs_.size() + 1 > keep_) {
    auto oldest = std::find_if(jobs_.begin(), jobs_.end(), [](const Job& job) { return IsFinished(job.state); });
    if (oldest == jobs_.end()) break;
    jobs_.erase(oldest);
  }
  Job job;
  job.uuid = std::move(uuid);
  job.created = now;
  job.pages = pages;
  jobs_.push_back(std::move(job));
  return jobs_.back();
}

Job* JobTable::Find(const std::string& uuid) {
  for (Job& job : jobs_) {
    if (job.uuid == uuid) return &job;
  }
  return nullptr;
}

Job* JobTable::Active() {
  for (Job& job : jobs_) {
    if (!IsFinished(job.state)) return &job;
  }
  return nullptr;
}

std::vector<JobSnapshot> JobTable::Snapshot(double now) const {
  std::vector<JobSnapshot> result;
  for (auto it = jobs_.rbegin(); it != jobs_.rend(); ++it) {
    double age = std::max(0.0, now - it->created);
    std::uint32_t to_transfer = 0;
    if (!IsFinished(it->state)) to_transfer = it->pages - std::min(it->pages, it->transferred);
    result.push_back({it->uuid, it->state, static_cast<std::uint32_t>(age), it->completed, to_transfer, it->condition});
  }
  return result;
}

}  // namespace korval::escl
