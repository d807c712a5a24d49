// SPDX-License-Identifier: MIT
#include "server/job_table.h"

#include <gtest/gtest.h>

namespace korval::server {
namespace {

TEST(JobTableTest, KeepsTheActiveJobAndTheLatestFinishedOnes) {
  JobTable table(3);
  for (int i = 0; i < 5; ++i) {
    ServedJob& job = table.Add("job" + std::to_string(i), "127.0.0.1", 1, i);
    EXPECT_EQ(table.Active(), &job);
    job.state = i % 2 == 0 ? JobState::kCompleted : JobState::kCanceled;
    EXPECT_EQ(table.Active(), nullptr);
  }
  EXPECT_EQ(table.size(), 3u);
  EXPECT_EQ(table.Find("job1"), nullptr);
  ASSERT_NE(table.Find("job2"), nullptr);
  // An unfinished job is never forgotten, even beyond the limit.
  JobTable busy(1);
  busy.Add("running", "127.0.0.1", 2, 0);
  busy.Add("second", "127.0.0.1", 2, 0);
  EXPECT_NE(busy.Find("running"), nullptr);
  EXPECT_NE(busy.Find("second"), nullptr);
}

TEST(JobTableTest, SnapshotIsNewestFirstWithAgesAndCounts) {
  JobTable table(4);
  ServedJob& old_job = table.Add("old", "127.0.0.1", 1, 10.0);
  old_job.state = JobState::kCompleted;
  old_job.completed = old_job.transferred = 1;
  ServedJob& current = table.Add("new", "127.0.0.1", 3, 15.5);
  current.state = JobState::kProcessing;
  current.completed = 2;
  current.transferred = 1;
  std::vector<JobView> jobs = table.Snapshot(20.0, "127.0.0.1");
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].key, "new");
  EXPECT_EQ(jobs[0].number, 2u);
  EXPECT_EQ(jobs[0].age_seconds, 4u);
  EXPECT_EQ(jobs[0].images_completed, 2u);
  EXPECT_EQ(jobs[0].images_to_transfer, 2u);
  EXPECT_EQ(jobs[1].key, "old");
  EXPECT_EQ(jobs[1].number, 1u);
  EXPECT_EQ(jobs[1].age_seconds, 10u);
  EXPECT_EQ(jobs[1].images_to_transfer, 0u);
  // A clock that went backwards gives age 0, not a huge number.
  EXPECT_EQ(table.Snapshot(0.0, "127.0.0.1")[0].age_seconds, 0u);
  // Another address sees both jobs, their states and counts, not their keys.
  std::vector<JobView> others = table.Snapshot(20.0, "::1");
  ASSERT_EQ(others.size(), 2u);
  EXPECT_EQ(others[0].key, "");
  EXPECT_EQ(others[0].number, 2u);
  EXPECT_EQ(others[0].state, JobState::kProcessing);
  EXPECT_EQ(others[0].images_to_transfer, 2u);
  EXPECT_EQ(others[1].key, "");
}

}  // namespace
}  // namespace korval::server
