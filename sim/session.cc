// SPDX-License-Identifier: MIT
#include "sim/session.h"

#include <chrono>
#include <thread>

#include <korval/image_db.h>

namespace korval::sim {

namespace {

// How often the scanner, held back by the delivery bound, looks again.
constexpr auto kAheadPoll = std::chrono::milliseconds(2);

}  // namespace

Session::~Session() {
  if (started_) Reset();
}

bool Session::Open(const std::string& device_file, std::string* error) {
  if (started_) Reset();
  return LoadDevice(device_file, &device_, error);
}

bool Session::OpenDescribed(const DeviceInfo& device, std::string* error) {
  if (started_) Reset();
  if (!InitializeDatabases(error)) return false;
  device_ = device;
  return true;
}

bool Session::Configure(const ScanSettings& settings, DeviceSettings* page, std::string* error) const {
  return CheckSettings(settings, device_, page, error);
}

bool Session::Start(const ScanSettings& settings, const DeviceSettings& page, std::uint32_t pages_ahead,
                    PageSource* source, ScanningThread::PageScanned on_page) {
  Reset();
  pages_ = settings.pages;
  pages_ahead_ = pages_ahead;
  taken_ = 0;
  delivered_ = 0;
  started_ = true;
  return scanner_.Start(settings, page, std::move(on_page), source,
                        [this](std::uint32_t number) { return MayScanPage(number); });
}

bool Session::MayScanPage(std::uint32_t page) const {
  if (pages_ahead_ == 0) return true;
  while (page > delivered_ + pages_ahead_) {
    if (Halted()) return false;
    std::this_thread::sleep_for(kAheadPoll);
  }
  return true;
}

bool Session::ScannerDone() const {
  ScanProgress progress = scanner_.Progress();
  return progress.finished && taken_ >= progress.pages_scanned;
}

bool Session::NextPageReady() {
  int valid = 0;
  return g_ImageDB.IsEnableGetXferProperty(&valid) == 0 && valid != 0;
}

bool Session::NextPage(PageReader* reader) {
  if (!started_) return false;
  while (!NextPageReady()) {
    if (Halted() || ScannerDone()) return false;
    std::this_thread::sleep_for(kAheadPoll);
  }
  if (!reader->Open(taken_ + 1)) return false;
  ++taken_;
  return true;
}

bool Session::WaitPageComplete() { return WaitForCompletePage(); }

bool Session::FinishPage() {
  if (!WaitForCompletePage() || g_ImageDB.CloseXferImageData() != 0) return false;
  ++delivered_;
  return true;
}

void Session::Cancel() { ScanningThread::Cancel(); }

bool Session::Halted() { return g_ImageDB.IsBlockOut() != 0; }

ScanStop Session::WhyStopped() const {
  ScanStop stop;
  if (!started_) return stop;
  stop.message = scanner_.SourceFailure();
  if (!stop.message.empty()) {
    stop.cause = StopCause::kSourceFailed;
    return stop;
  }
  stop.code = g_ImageDB.GetErrorMessage();
  if (stop.code != 0) {
    stop.cause = StopCause::kFailed;
  } else if (g_ImageDB.GetCancelFlag() != 0) {
    stop.cause = StopCause::kCancelled;
  } else if (ScanProgress progress = scanner_.Progress();
             progress.finished && delivered_ >= progress.pages_scanned) {
    if (progress.feeder_empty) {
      stop.cause = StopCause::kFeederEmpty;
    } else {
      // Every scanned page handed out: complete when that was the whole
      // job, otherwise the scanner stopped without saying why.
      stop.cause = progress.pages_scanned >= pages_ ? StopCause::kComplete : StopCause::kFailed;
    }
  }
  return stop;
}

void Session::Join() { scanner_.Join(); }

void Session::Reset() {
  Cancel();
  scanner_.End();
  g_ImageDB.DeleteScanImageData();
  g_ImageDB.ResetCancelFlag();
  g_ImageDB.ResetErrorMessage();
  started_ = false;
  taken_ = 0;
  delivered_ = 0;
}

}  // namespace korval::sim
