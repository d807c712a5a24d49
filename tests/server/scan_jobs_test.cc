// SPDX-License-Identifier: MIT
// A served job's whole life below every protocol, on the simulated scanner
// with a clock the test moves: create, pages read as a connection reads
// them, cancel at every stage, a client that leaves in the middle of a
// page, the time-out of a silent client, a device fault, and whose job the
// status shows whose key.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "server/request_log.h"
#include "server/scan_jobs.h"
#include "server/serve_scanner.h"
#include "sim/embedded_device.h"

namespace korval::server {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCreator = "127.0.0.1";
constexpr unsigned kTimeout = 30;

// 100 x 100 px grey pages: small, quick, and the same from the platen and
// the feeder.
JobSettings Small(JobInput input = JobInput::kPlaten, const char* format = "image/png") {
  JobSettings settings;
  settings.input = input;
  settings.mode = sim::ScanMode::kGray;
  settings.x_resolution = 100;
  settings.region = JobRegion{0, 0, 300, 300, true};
  settings.format = format;
  return settings;
}

// A page's body as a connection reads it.
struct Reading {
  long last = 0;  // the last Read's answer: 0 at the end, -1 on failure
  std::string bytes;
};

Reading ReadBody(BodyStream* body, std::size_t limit = SIZE_MAX) {
  Reading reading;
  char buffer[4096];
  while (reading.bytes.size() < limit) {
    reading.last = body->Read(buffer, sizeof buffer);
    if (reading.last == BodyStream::kNotYet) continue;  // asked again, as the HTTP layer does
    if (reading.last <= 0) break;
    reading.bytes.append(buffer, static_cast<std::size_t>(reading.last));
  }
  return reading;
}

class ScanJobsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    embedded_ = new sim::EmbeddedDevice;
    std::string error;
    ASSERT_TRUE(embedded_->Materialise(&device_file_, &error)) << error;
  }
  static void TearDownTestSuite() {
    delete embedded_;
    embedded_ = nullptr;
  }

  void SetUp() override {
    char name[] = "/tmp/korval-scan-jobs-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
    std::string error;
    ASSERT_TRUE(scanner_.Open(device_file_, 3, folder_, &error)) << error;
    log_file_ = std::tmpfile();
    ASSERT_NE(log_file_, nullptr);
    log_ = std::make_unique<RequestLog>(log_file_);
    jobs_ = std::make_unique<ScanJobs>(&scanner_, [this] { return now_.load(); });
    jobs_->set_log(log_.get());
    jobs_->set_job_timeout(kTimeout);
  }
  void TearDown() override {
    jobs_.reset();
    std::fclose(log_file_);
    fs::remove_all(folder_);
  }

  std::string Log() {
    std::fflush(log_file_);
    std::rewind(log_file_);
    std::string text;
    char buffer[4096];
    while (std::size_t count = std::fread(buffer, 1, sizeof buffer, log_file_)) text.append(buffer, count);
    return text;
  }

  std::string Create(const JobSettings& settings = Small(), const std::string& client = kCreator) {
    CreatedJob created = jobs_->Create(settings, client);
    EXPECT_EQ(created.reply.outcome, JobOutcome::kOk) << created.reply.why;
    return created.key;
  }

  // The job's next page as a client asks for it until it is scanned, for
  // at most 30 s.
  DeliveredPage Next(const std::string& key) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      DeliveredPage page = jobs_->WaitForNextPage(key, std::chrono::milliseconds(200));
      if (page.reply.outcome != JobOutcome::kNotReady || std::chrono::steady_clock::now() > give_up) return page;
    }
  }

  // The job's state as its creator sees it.
  JobView Job(const std::string& key) {
    for (const JobView& job : jobs_->Status(kCreator).jobs) {
      if (job.key == key) return job;
    }
    ADD_FAILURE() << "no job " << key;
    return JobView{};
  }

  static inline sim::EmbeddedDevice* embedded_ = nullptr;
  static inline std::string device_file_;
  std::string folder_;
  ServeScanner scanner_;
  std::FILE* log_file_ = nullptr;
  std::unique_ptr<RequestLog> log_;
  std::atomic<double> now_{100.0};
  std::unique_ptr<ScanJobs> jobs_;
};

TEST_F(ScanJobsTest, AJobDeliversItsPagesAndCompletes) {
  const std::string key = Create(Small(JobInput::kFeeder));
  EXPECT_EQ(key.size(), 36u);
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    DeliveredPage delivered = Next(key);
    ASSERT_EQ(delivered.reply.outcome, JobOutcome::kOk) << delivered.reply.why;
    EXPECT_EQ(delivered.format, "image/png");
    Reading reading = ReadBody(delivered.body.get());
    EXPECT_EQ(reading.last, 0);
    EXPECT_EQ(reading.bytes.substr(1, 3), "PNG");
    delivered.body.reset();
    PageInfo info;
    ASSERT_TRUE(jobs_->LastPage(key, &info));
    EXPECT_EQ(info.width, 100u);
    EXPECT_EQ(info.height, 100u);
  }
  EXPECT_EQ(Job(key).state, JobState::kCompleted);
  EXPECT_EQ(jobs_->NextPage(key).reply.outcome, JobOutcome::kUnknown);
  const JobCounters counters = jobs_->counters();
  EXPECT_EQ(counters.jobs, 1u);
  EXPECT_EQ(counters.pages, 3u);
  EXPECT_EQ(counters.pages_dropped, 0u);
  // The next job gets a key of its own.
  EXPECT_NE(Create(), key);
}

TEST_F(ScanJobsTest, APdfJobIsOneDocumentOfItsPages) {
  const std::string key = Create(Small(JobInput::kFeeder, "application/pdf"));
  DeliveredPage document = Next(key);
  ASSERT_EQ(document.reply.outcome, JobOutcome::kOk) << document.reply.why;
  EXPECT_EQ(document.format, "application/pdf");
  // While the document is on its way there is no second one.
  EXPECT_EQ(jobs_->NextPage(key).reply.outcome, JobOutcome::kNotReady);
  Reading reading = ReadBody(document.body.get());
  EXPECT_EQ(reading.last, 0);
  EXPECT_EQ(reading.bytes.substr(0, 5), "%PDF-");
  EXPECT_NE(reading.bytes.find("%%EOF", reading.bytes.size() - 8), std::string::npos);
  document.body.reset();
  EXPECT_EQ(Job(key).state, JobState::kCompleted);
  EXPECT_EQ(jobs_->counters().pages, 3u);
}

TEST_F(ScanJobsTest, OneJobAtATimeAndSettingsTheDeviceDoesNotOffer) {
  const std::string key = Create();
  const CreatedJob second = jobs_->Create(Small(), "127.0.0.2");
  EXPECT_EQ(second.reply.outcome, JobOutcome::kBusy);
  EXPECT_TRUE(second.key.empty());
  ASSERT_TRUE(jobs_->Cancel(key));
  EXPECT_EQ(jobs_->Create(Small(JobInput::kCamera), kCreator).reply.outcome, JobOutcome::kNotOffered);
  JobSettings huge = Small();
  huge.region = JobRegion{0, 0, 300 * 90, 300, true};
  const CreatedJob refused = jobs_->Create(huge, kCreator);
  EXPECT_EQ(refused.reply.outcome, JobOutcome::kNotOffered);
  EXPECT_NE(refused.reply.why.find("does not fit"), std::string::npos) << refused.reply.why;
  EXPECT_EQ(jobs_->NextPage("no-such-job").reply.outcome, JobOutcome::kUnknown);
  EXPECT_FALSE(jobs_->Cancel("no-such-job"));
}

// Cancel at every stage of a three-page feeder job: the job is Canceled
// (a finished one keeps its state), a page on its way fails its next read,
// and the scanner takes the next job at once.
TEST_F(ScanJobsTest, CancelAtEveryStageFreesTheScanner) {
  enum class Stage { kBeforeAnyPage, kInTheMiddleOfAPage, kBetweenPages, kAfterTheLastPage };
  const struct {
    Stage stage;
    JobState state;
  } cases[] = {{Stage::kBeforeAnyPage, JobState::kCanceled},
               {Stage::kInTheMiddleOfAPage, JobState::kCanceled},
               {Stage::kBetweenPages, JobState::kCanceled},
               {Stage::kAfterTheLastPage, JobState::kCompleted}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.stage));
    const std::string key = Create(Small(JobInput::kFeeder, "image/tiff"));
    std::unique_ptr<BodyStream> open;
    if (c.stage == Stage::kInTheMiddleOfAPage) {
      DeliveredPage page = Next(key);
      ASSERT_EQ(page.reply.outcome, JobOutcome::kOk);
      open = std::move(page.body);
      ReadBody(open.get(), 1);
    }
    for (int read = 0; read < (c.stage == Stage::kBetweenPages ? 1 : c.stage == Stage::kAfterTheLastPage ? 3 : 0);
         ++read) {
      DeliveredPage page = Next(key);
      ASSERT_EQ(page.reply.outcome, JobOutcome::kOk);
      EXPECT_EQ(ReadBody(page.body.get()).last, 0);
    }
    EXPECT_TRUE(jobs_->Cancel(key));
    EXPECT_EQ(Job(key).state, c.state);
    if (open != nullptr) {
      EXPECT_EQ(ReadBody(open.get()).last, -1);
      open.reset();
    }
    EXPECT_EQ(jobs_->NextPage(key).reply.outcome, JobOutcome::kUnknown);
    ASSERT_TRUE(jobs_->Cancel(Create()));
  }
  EXPECT_EQ(jobs_->counters().pages_dropped, 1u);
}

TEST_F(ScanJobsTest, AClientThatLeavesInTheMiddleOfAPageEndsItsJob) {
  const std::string key = Create(Small(JobInput::kFeeder, "image/tiff"));
  DeliveredPage page = Next(key);
  ASSERT_EQ(page.reply.outcome, JobOutcome::kOk);
  ReadBody(page.body.get(), 1);
  page.body.reset();  // the connection is gone
  EXPECT_EQ(Job(key).state, JobState::kCanceled);
  EXPECT_EQ(jobs_->counters().pages_dropped, 1u);
  EXPECT_NE(Log().find("job " + key + ": its client left in the middle of a page"), std::string::npos) << Log();
  Create();
}

// The time-out runs from the client's last sign: the job's creation, a
// request for its next page, the end of a page; not while a page is on its
// way (its connection watches that).
TEST_F(ScanJobsTest, ASilentClientLetsItsJobGoAfterTheTimeout) {
  const std::string key = Create(Small(JobInput::kFeeder));
  now_ = now_ + kTimeout - 1;
  jobs_->CancelAbandoned();
  EXPECT_EQ(Job(key).state, JobState::kProcessing);
  // A page on its way for longer than the time-out: the job stays.
  DeliveredPage page = Next(key);
  ASSERT_EQ(page.reply.outcome, JobOutcome::kOk);
  now_ = now_ + 5 * kTimeout;
  jobs_->CancelAbandoned();
  EXPECT_EQ(Job(key).state, JobState::kProcessing);
  ASSERT_EQ(ReadBody(page.body.get()).last, 0);
  page.body.reset();
  // The page's end is a sign: the clock starts again there.
  now_ = now_ + kTimeout - 1;
  jobs_->CancelAbandoned();
  EXPECT_EQ(Job(key).state, JobState::kProcessing);
  now_ = now_ + 2;
  jobs_->CancelAbandoned();
  EXPECT_EQ(Job(key).state, JobState::kCanceled);
  EXPECT_NE(Log().find("job " + key + ": no page fetched for 30 s; its client is gone"), std::string::npos) << Log();
  EXPECT_NE(Log().find("job " + key + " Canceled: 1 of 3 pages delivered"), std::string::npos) << Log();

  // Another client's job starts once the silent one's time is up, even
  // before the next periodic look.
  const std::string silent = Create();
  now_ = now_ + kTimeout + 1;
  const std::string next = Create(Small(), "127.0.0.2");
  EXPECT_EQ(Job(silent).state, JobState::kCanceled);
  EXPECT_FALSE(next.empty());
}

TEST_F(ScanJobsTest, ADeviceFaultAbortsTheJobWithItsReason) {
  std::string error;
  ASSERT_TRUE(scanner_.conditions().AddFault(sim::Fault{sim::FaultKind::kJam, 2, 0, 0}, &error)) << error;
  const std::string key = Create(Small(JobInput::kFeeder));
  DeliveredPage first = Next(key);
  ASSERT_EQ(first.reply.outcome, JobOutcome::kOk);
  EXPECT_EQ(ReadBody(first.body.get()).last, 0);
  first.body.reset();
  DeliveredPage second = Next(key);
  EXPECT_EQ(second.reply.outcome, JobOutcome::kFailed);
  EXPECT_NE(second.reply.why.find("jam"), std::string::npos) << second.reply.why;
  const JobView job = Job(key);
  EXPECT_EQ(job.state, JobState::kAborted);
  EXPECT_NE(job.condition, 0u);
  EXPECT_EQ(jobs_->Status(kCreator).condition, job.condition);
  // The next job clears the condition.
  Create();
  EXPECT_EQ(jobs_->Status(kCreator).condition, 0u);
}

// The status shows a job's key only to the address that created it; the
// key alone lets anyone fetch and cancel.
TEST_F(ScanJobsTest, OnlyTheCreatorSeesTheKeyButTheKeyIsEnough) {
  const std::string key = Create(Small(JobInput::kFeeder), "192.0.2.7");
  const ScannerView mine = jobs_->Status("192.0.2.7");
  ASSERT_EQ(mine.jobs.size(), 1u);
  EXPECT_EQ(mine.jobs[0].key, key);
  const ScannerView theirs = jobs_->Status("192.0.2.8");
  ASSERT_EQ(theirs.jobs.size(), 1u);
  EXPECT_EQ(theirs.jobs[0].key, "");
  EXPECT_EQ(theirs.jobs[0].state, JobState::kProcessing);
  EXPECT_EQ(theirs.jobs[0].images_to_transfer, 3u);
  // The creator back over its other address family.
  DeliveredPage page = Next(key);
  ASSERT_EQ(page.reply.outcome, JobOutcome::kOk);
  EXPECT_EQ(ReadBody(page.body.get()).last, 0);
  page.body.reset();
  EXPECT_TRUE(jobs_->Cancel(key));
  EXPECT_EQ(jobs_->Status("2001:db8::7").jobs[0].state, JobState::kCanceled);
}

}  // namespace
}  // namespace korval::server
