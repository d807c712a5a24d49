// SPDX-License-Identifier: MIT
// The simulated scanner's physical state, which a schedule, a person or a
// control call changes while front ends scan: faults due on coming pages,
// a fault asked for at once, the cover, a busy spell, and the sheets in the
// feeder. The scanning loop asks it after each batch which fault fires; a
// front end asks it before a job whether the device takes one.
//
// Every member may be called from any thread.
#ifndef KORVAL_SIM_DEVICE_CONDITIONS_H_
#define KORVAL_SIM_DEVICE_CONDITIONS_H_

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include <korval/types.h>

#include "sim/fault_schedule.h"

namespace korval::sim {

class DeviceConditions {
 public:
  // Schedules `fault` (see FaultSchedule::Add); a busy fault starts its
  // spell at once.
  bool AddFault(const Fault& fault, std::string* error);
  // Back to a device with no faults, its cover closed, not busy, its
  // feeder not counted.
  void Clear();
  // The highest page a scheduled fault names (0: none).
  std::uint32_t LastFaultPage() const;

  // `kind` fires on the running job at the end of its next batch (or before
  // its next page), and true; false, and nothing changes, when no job runs
  // or the job has passed its last batch, so that nothing would take it.
  bool FaultNow(FaultKind kind);
  // An open cover stops a running scan and refuses new jobs until closed.
  void SetCoverOpen(bool open);
  bool CoverOpen() const;
  // New jobs are refused for `ms` milliseconds from now (0 ends a spell).
  void BusyFor(std::uint32_t ms);

  // The result code a new job is refused with now (IDB_ERR_DEVICE_BUSY,
  // IDB_ERR_COVER_OPEN), 0 when the device takes it.
  KULONG Refusal() const;
  // A job starts: faults asked for now are taken from here on.
  void BeginJob();
  // The fault that fires on `page` once `lines` of its `page_lines` lines
  // are scanned (0: before the page): one asked for now, the open cover,
  // or a scheduled one. Each fires once. With `last_batch` (the job's last
  // call) or when a fault fires, the job takes no fault asked for now
  // afterwards, decided under the same lock as this look.
  std::optional<Fault> Take(std::uint32_t page, std::uint32_t lines, std::uint32_t page_lines, bool last_batch);
  // The job ended or stopped: forgets a fault asked for now that it did
  // not take, and takes none until the next BeginJob.
  void EndJob();

  // Loads the feeder with `sheets` sheets; without a count it holds as many
  // as each job asks for (the job's page count decides).
  void LoadFeeder(std::optional<std::uint32_t> sheets);
  // The sheets left; nullopt when the feeder is not counted.
  std::optional<std::uint32_t> FeederSheets() const;
  // Whether a sheet is left (always, when not counted).
  bool FeederHasSheet() const;
  // Takes the next sheet; false when the feeder is empty.
  bool TakeSheet();

 private:
  using Clock = std::chrono::steady_clock;

  mutable std::mutex lock_;
  FaultSchedule schedule_;
  std::optional<FaultKind> now_;
  bool job_takes_faults_now_ = false;
  bool cover_open_ = false;
  Clock::time_point busy_until_{};
  std::optional<std::uint32_t> sheets_;
};

}  // namespace korval::sim

#endif  // KORVAL_SIM_DEVICE_CONDITIONS_H_
