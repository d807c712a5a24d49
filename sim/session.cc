// SPDX-License-Identifier: MIT
#include "sim/session.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include <korval/image_db.h>

#include "sim/scan_signal.h"

namespace korval::sim {

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait on the scanner looks again when nothing is announced
// (the scanner held back by the delivery bound, a front end waiting for
// the next page or for rows); each announced change wakes it sooner.
constexpr auto kAheadPoll = std::chrono::milliseconds(2);
// The longest a paced sleep runs before it looks for a cancel.
constexpr auto kPaceSlice = std::chrono::milliseconds(5);

// Sleeps until `deadline`, cut short when the library is halted (false).
bool SleepUntil(Clock::time_point deadline) {
  for (;;) {
    if (Session::Halted()) return false;
    Clock::time_point now = Clock::now();
    if (now >= deadline) return true;
    std::this_thread::sleep_until(std::min(deadline, now + kPaceSlice));
  }
}

// The feeder's sheets around the page source: each front side from the
// feeder takes one, and the feeder is empty when either has none left; the
// job's end is told to the device's conditions. A side the source cannot
// produce is reported only once the pages before it are delivered
// (`settle`), as a fault is: the failure stops the scan, and the pages
// scanned ahead would be lost with it.
class FeederSource : public PageSource {
 public:
  using Settle = std::function<void(std::uint32_t page)>;
  FeederSource(PageSource* inner, DeviceConditions* conditions, Settle settle)
      : inner_(inner), conditions_(conditions), settle_(std::move(settle)) {}

  bool BeginPage(const PageRequest& request, std::string* error) override {
    page_ = request.page;
    if (request.feeder && !request.back && !conditions_->TakeSheet()) {
      *error = "the feeder has no sheet left";
      return false;
    }
    return inner_->BeginPage(request, error) || Failed();
  }
  bool ReadLines(std::uint32_t first, std::uint32_t count, std::size_t line_bytes, unsigned char* out,
                 std::string* error) override {
    return inner_->ReadLines(first, count, line_bytes, out, error) || Failed();
  }
  void EndPage() override { inner_->EndPage(); }
  bool FeederHasSheet() const override { return conditions_->FeederHasSheet() && inner_->FeederHasSheet(); }
  // The rest as the source has it.
  bool PrepareJob(const ScanSettings& settings, std::string* error) override {
    return inner_->PrepareJob(settings, error);
  }
  // The scanning thread has left: a fault asked for now is not taken.
  void EndJob() override {
    conditions_->EndJob();
    inner_->EndJob();
  }
  void PreparedSize(std::uint32_t* width_pixels, std::uint32_t* height_lines) const override {
    inner_->PreparedSize(width_pixels, height_lines);
  }
  void Abort() override { inner_->Abort(); }
  DeviceCondition Condition() const override { return inner_->Condition(); }
  bool HoldsStack() const override { return inner_->HoldsStack(); }
  void RefillFeeder() override { inner_->RefillFeeder(); }
  void SetNoticeHook(NoticeHook hook) override { inner_->SetNoticeHook(std::move(hook)); }

 private:
  bool Failed() {
    settle_(page_);
    return false;
  }

  PageSource* inner_;
  DeviceConditions* conditions_;
  Settle settle_;
  std::uint32_t page_ = 0;
};

}  // namespace

std::uint32_t JobPages(Source source, std::uint32_t sheets, const PageSource* paper) {
  if (!FromFeeder(source)) return 1;
  if (paper != nullptr && paper->HoldsStack()) sheets = kStackJobSheets;
  return source == Source::kDuplex ? 2 * sheets : sheets;
}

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
  if (KULONG refusal = conditions_.Refusal()) return Refuse(refusal);
  line_ns_ = LineNanoseconds(pacing_, settings.dpi, settings.mode);
  page_lines_ = page.height_lines;
  source_ = settings.source;
  if (source == nullptr) {
    if (!test_page_) test_page_ = MakeTestPageSource();
    source = test_page_.get();
  }
  stack_ = FromFeeder(source_) && source->HoldsStack() ? source : nullptr;
  // A stack found empty is put back once a job has told that it ran out;
  // until then a job finds the feeder empty (after a front end cancelled
  // the job that took the last sheet, say).
  if (stack_ != nullptr) {
    if (stack_ran_out_ && !stack_->FeederHasSheet()) stack_->RefillFeeder();
    stack_ran_out_ = false;
  }
  feeder_source_ = std::make_unique<FeederSource>(source, &conditions_, [this](std::uint32_t number) {
    WaitAnnounced([&] { return delivered_ + 1 >= number; }, Halted, kAheadPoll);
  });
  conditions_.BeginJob();
  running_ = true;
  return scanner_.Start(settings, page, std::move(on_page), feeder_source_.get(),
                        [this](std::uint32_t number, std::uint32_t lines, std::uint32_t page_lines) {
                          return AtLine(number, lines, page_lines);
                        });
}

bool Session::Refuse(KULONG code) {
  const std::optional<FaultKind> kind = FaultOfCode(code);
  std::lock_guard<std::mutex> hold(stop_lock_);
  g_ImageDB.SetErrorMessage(code);
  fault_ = kind ? static_cast<int>(*kind) : -1;
  return false;
}

bool Session::AtLine(std::uint32_t page, std::uint32_t lines, std::uint32_t page_lines) {
  if ((lines == 0 && !MayScanPage(page)) || (line_ns_ != 0 && !Pace(page, lines))) {
    conditions_.EndJob();  // halted: no batch is left to take a fault asked for now
    return false;
  }
  // Before a page its size is not known yet: the one asked for stands in.
  if (lines == 0) page_lines = page_lines_;
  // After the job's last batch nothing takes a fault asked for now: the
  // same call that looks for one the last time closes the door.
  const bool last_batch = lines != 0 && lines >= page_lines && LastPage(page);
  if (std::optional<Fault> fault = conditions_.Take(page, lines, page_lines, last_batch)) return Fire(*fault, page);
  return true;
}

bool Session::LastPage(std::uint32_t page) const {
  if (page >= pages_) return true;
  const bool next_is_front = source_ != Source::kDuplex || page % 2 == 0;
  if (!FromFeeder(source_) || !next_is_front) return false;
  if (!conditions_.FeederHasSheet()) return true;
  return feeder_source_->HoldsStack() && !feeder_source_->FeederHasSheet();
}

bool Session::Pace(std::uint32_t page, std::uint32_t lines) {
  if (lines == 0) {
    // Warm-up before the job's first line; each page's lines are timed
    // from its start, so a wait for delivery does not make the next page
    // rush to catch up.
    if (page == 1 && !SleepUntil(Clock::now() + std::chrono::milliseconds(pacing_.warm_up_ms))) return false;
    page_epoch_ = Clock::now();
    return true;
  }
  return SleepUntil(page_epoch_ + std::chrono::nanoseconds(line_ns_ * lines));
}

bool Session::Fire(const Fault& fault, std::uint32_t page) {
  // Like hardware, the scanner hands out the pages it holds before it
  // reports the fault: they stay delivered, and only the page in progress
  // is lost.
  if (!WaitAnnounced([&] { return delivered_ + 1 >= page; }, Halted, kAheadPoll)) return false;
  const KULONG code = FaultCode(fault.kind);
  std::lock_guard<std::mutex> hold(stop_lock_);
  if (code == 0) {
    Cancel();
  } else {
    g_ImageDB.SetErrorMessage(code);
  }
  fault_ = static_cast<int>(fault.kind);
  return false;
}

bool Session::MayScanPage(std::uint32_t page) const {
  if (pages_ahead_ == 0) return true;
  return WaitAnnounced([&] { return page <= delivered_ + pages_ahead_; }, Halted, kAheadPoll);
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
  if (!WaitAnnounced([this] { return NextPageReady(); }, [this] { return Halted() || ScannerDone(); }, kAheadPoll)) {
    return false;
  }
  if (!reader->Open(taken_ + 1)) return false;
  ++taken_;
  return true;
}

bool Session::WaitPageComplete() { return WaitForCompletePage(); }

bool Session::FinishPage() {
  if (!WaitForCompletePage() || g_ImageDB.CloseXferImageData() != 0) return false;
  ++delivered_;
  ScanEvents().Announce();  // the delivery bound may let the scanner on
  return true;
}

bool Session::WaitForRows(std::uint32_t page, std::uint32_t height, bool progressive, std::uint32_t rows,
                          int timeout_ms) const {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const std::uint64_t seen = ScanEvents().Generation();
    const ScanProgress progress = scanner_.Progress();
    const bool complete = progress.pages_scanned >= page;
    const std::uint32_t written = complete ? height : progressive && progress.page == page ? progress.lines : 0;
    if (complete || written > rows || Halted() || progress.finished) return true;
    if (std::chrono::steady_clock::now() >= give_up) return false;
    ScanEvents().WaitPast(seen, kAheadPoll);
  }
}

void Session::Cancel() { ScanningThread::Cancel(); }

bool Session::Halted() { return g_ImageDB.IsBlockOut() != 0; }

ScanStop Session::WhyStopped() const {
  ScanStop stop;
  if (!started_) return stop;
  std::lock_guard<std::mutex> hold(stop_lock_);
  if (fault_ >= 0) stop.fault = static_cast<FaultKind>(fault_);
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
      stop.sheet_limit = stop.cause == StopCause::kComplete && FromFeeder(source_) && feeder_source_ != nullptr &&
                         feeder_source_->HoldsStack() && feeder_source_->FeederHasSheet();
    }
  }
  return stop;
}

void Session::Join() { scanner_.Join(); }

void Session::Reset() {
  // Asked before the cancel below, which would answer for it.
  const bool ran_out = stack_ != nullptr && WhyStopped().cause == StopCause::kFeederEmpty;
  Cancel();
  scanner_.End();
  running_ = false;
  if (stack_ != nullptr) {
    stack_ran_out_ = ran_out;
    // The page handed out last (taken, delivered or not) keeps its sheet.
    const std::uint32_t taken = taken_;
    stack_->ReturnSheetsAfter(source_ == Source::kDuplex ? (taken + 1) / 2 : taken);
    stack_ = nullptr;
  }
  {
    std::lock_guard<std::mutex> hold(stop_lock_);
    fault_ = -1;
  }
  conditions_.EndJob();
  g_ImageDB.DeleteScanImageData();
  g_ImageDB.ResetCancelFlag();
  g_ImageDB.ResetErrorMessage();
  started_ = false;
  taken_ = 0;
  delivered_ = 0;
}

}  // namespace korval::sim
