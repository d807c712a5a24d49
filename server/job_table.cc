// SPDX-License-Identifier: MIT
#include "server/job_table.h"

#include <algorithm>

namespace korval::server {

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

ServedJob& JobTable::Add(std::string key, std::string client, std::uint32_t pages, double now) {
  // Forget the oldest finished jobs so that at most keep_ remain with the new one.
  while (jobs_.size() + 1 > keep_) {
    auto oldest =
        std::find_if(jobs_.begin(), jobs_.end(), [](const ServedJob& job) { return IsFinished(job.state); });
    if (oldest == jobs_.end()) break;
    jobs_.erase(oldest);
  }
  ServedJob job;
  job.key = std::move(key);
  job.number = ++numbered_;
  job.client = std::move(client);
  job.created = now;
  job.pages = pages;
  jobs_.push_back(std::move(job));
  return jobs_.back();
}

ServedJob* JobTable::Find(const std::string& key) {
  for (ServedJob& job : jobs_) {
    if (job.key == key) return &job;
  }
  return nullptr;
}

ServedJob* JobTable::Active() {
  for (ServedJob& job : jobs_) {
    if (!IsFinished(job.state)) return &job;
  }
  return nullptr;
}

std::vector<JobView> JobTable::Snapshot(double now, const std::string& client) const {
  std::vector<JobView> result;
  for (auto it = jobs_.rbegin(); it != jobs_.rend(); ++it) {
    double age = std::max(0.0, now - it->created);
    std::uint32_t to_transfer = 0;
    if (!IsFinished(it->state)) to_transfer = it->pages - std::min(it->pages, it->transferred);
    // The key is what lets a client fetch and cancel the job: only its
    // creator's address is shown it.
    result.push_back({it->client == client ? it->key : std::string(), it->number, it->state, static_cast<std::uint32_t>(age),
                      it->completed, to_transfer, it->canceled_at_device, it->condition});
  }
  return result;
}

}  // namespace korval::server
