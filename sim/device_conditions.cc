// SPDX-License-Identifier: MIT
#include "sim/device_conditions.h"

#include <korval/result_codes.h>

namespace korval::sim {

bool DeviceConditions::AddFault(const Fault& fault, std::string* error) {
  std::lock_guard<std::mutex> hold(lock_);
  if (fault.kind == FaultKind::kBusy) {
    busy_until_ = Clock::now() + std::chrono::milliseconds(fault.busy_ms);
    return true;
  }
  return schedule_.Add(fault, error);
}

void DeviceConditions::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  schedule_ = FaultSchedule();
  now_.reset();
  job_takes_faults_now_ = false;
  cover_open_ = false;
  busy_until_ = Clock::time_point{};
  sheets_.reset();
}

std::uint32_t DeviceConditions::LastFaultPage() const {
  std::lock_guard<std::mutex> hold(lock_);
  return schedule_.LastPage();
}

bool DeviceConditions::FaultNow(FaultKind kind) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!job_takes_faults_now_) return false;
  now_ = kind;
  return true;
}

void DeviceConditions::BeginJob() {
  std::lock_guard<std::mutex> hold(lock_);
  now_.reset();
  job_takes_faults_now_ = true;
}

void DeviceConditions::SetCoverOpen(bool open) {
  std::lock_guard<std::mutex> hold(lock_);
  cover_open_ = open;
}

bool DeviceConditions::CoverOpen() const {
  std::lock_guard<std::mutex> hold(lock_);
  return cover_open_;
}

void DeviceConditions::BusyFor(std::uint32_t ms) {
  std::lock_guard<std::mutex> hold(lock_);
  busy_until_ = Clock::now() + std::chrono::milliseconds(ms);
}

KULONG DeviceConditions::Refusal() const {
  std::lock_guard<std::mutex> hold(lock_);
  if (cover_open_) return IDB_ERR_COVER_OPEN;
  if (Clock::now() < busy_until_) return IDB_ERR_DEVICE_BUSY;
  return 0;
}

std::optional<Fault> DeviceConditions::Take(std::uint32_t page, std::uint32_t lines, std::uint32_t page_lines,
                                            bool last_batch) {
  std::lock_guard<std::mutex> hold(lock_);
  std::optional<FaultKind> kind = now_;
  if (!kind && cover_open_) kind = FaultKind::kCoverOpen;
  std::optional<Fault> fault;
  if (kind) {
    now_.reset();
    fault = Fault{*kind, page, lines, 0};
  } else {
    fault = schedule_.Take(page, lines, page_lines);
  }
  if (last_batch || fault) job_takes_faults_now_ = false;
  return fault;
}

void DeviceConditions::EndJob() {
  std::lock_guard<std::mutex> hold(lock_);
  now_.reset();
  job_takes_faults_now_ = false;
}

void DeviceConditions::LoadFeeder(std::optional<std::uint32_t> sheets) {
  std::lock_guard<std::mutex> hold(lock_);
  sheets_ = sheets;
}

std::optional<std::uint32_t> DeviceConditions::FeederSheets() const {
  std::lock_guard<std::mutex> hold(lock_);
  return sheets_;
}

bool DeviceConditions::FeederHasSheet() const {
  std::lock_guard<std::mutex> hold(lock_);
  return !sheets_ || *sheets_ > 0;
}

bool DeviceConditions::TakeSheet() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!sheets_) return true;
  if (*sheets_ == 0) return false;
  --*sheets_;
  return true;
}

}  // namespace korval::sim
