// SPDX-License-Identifier: MIT
// The jobs a served scanner knows: the one that runs and the latest finished
// ones, each under its key (the random last segment of its address). In no
// protocol's terms; a protocol shows them in its own status document. Not
// thread-safe: the job owner holds its lock around it.
#ifndef KORVAL_SERVER_JOB_TABLE_H_
#define KORVAL_SERVER_JOB_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <korval/types.h>

namespace korval::server {

enum class JobState { kPending, kProcessing, kCompleted, kCanceled, kAborted };

// "Completed", "Canceled", ... for the log.
const char* JobStateName(JobState state);
inline bool IsFinished(JobState state) {
  return state == JobState::kCompleted || state == JobState::kCanceled || state == JobState::kAborted;
}

struct ServedJob {
  std::string key;
  // 1 for the server's first job, then counting: for protocols that name
  // jobs by a number beside their key (WS-Scan's JobId and JobToken).
  std::uint32_t number = 0;
  // The address of the client that created it: only that address sees the
  // key in the status.
  std::string client;
  JobState state = JobState::kPending;
  double created = 0.0;         // seconds on the owner's clock
  std::uint32_t pages = 0;      // pages the job will scan
  std::uint32_t completed = 0;  // pages scanned so far
  std::uint32_t transferred = 0;
  // Why the device stopped it: cancel pressed on the device, or the result
  // code of a device condition (a jam, an open cover); 0: none.
  bool canceled_at_device = false;
  KULONG condition = 0;
};

// A job as a status document shows it to one client.
struct JobView {
  std::string key;  // empty: another client's job, shown without its address
  std::uint32_t number;
  JobState state;
  std::uint32_t age_seconds;
  std::uint32_t images_completed;
  std::uint32_t images_to_transfer;
  bool canceled_at_device = false;
  KULONG condition = 0;
};

class JobTable {
 public:
  explicit JobTable(std::size_t keep) : keep_(keep) {}

  // Adds a Pending job; forgets the oldest finished ones beyond the limit.
  ServedJob& Add(std::string key, std::string client, std::uint32_t pages, double now);
  // nullptr when unknown.
  ServedJob* Find(const std::string& key);
  // The job that is not finished, or nullptr.
  ServedJob* Active();
  // Newest first, as `client` may see them.
  std::vector<JobView> Snapshot(double now, const std::string& client) const;
  std::size_t size() const { return jobs_.size(); }

 private:
  std::size_t keep_;
  std::uint32_t numbered_ = 0;
  std::vector<ServedJob> jobs_;  // oldest first
};

}  // namespace korval::server

#endif  // KORVAL_SERVER_JOB_TABLE_H_
