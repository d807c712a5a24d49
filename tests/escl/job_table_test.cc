// SPDX-License-Identifier: MIT
#include "escl/job_table.h"

#include <gtest/gtest.h>

namespace korval::escl {
namespace {

TEST(JobTableTest, KeepsTheActiveJobAndTheLatestFinishedOnes) {
  JobTable table(3);
  for (int i = 0; i < 5; ++i) {
    Job& job = table.Add("job" + std::to_string(i), 1, i);
    EXPECT_EQ(table.Active(), &job);
    job.state = i % 2 == 0 ? JobState::kCompleted : JobState::kCanceled;
    EXPECT_EQ(table.Active(), nullptr);
  }
  EXPECT_EQ(table.size(), 3u);
  EXPECT_EQ(table.Find("job1"), nullptr);
  ASSERT_NE(table.Find("job2"), nullptr);
  // An unfinished job is never forgotten, even beyond the limit.
  JobTable busy(1);
  busy.Add("running", 2, 0);
  busy.Add("second", 2, 0);
  EXPECT_NE(busy.Find("running"), nullptr);
  EXPECT_NE(busy.Find("second"), nullptr);
}

TEST(JobTableTest, SnapshotIsNewestFirstWithAgesAndCounts) {
  JobTable table(4);
  Job& old_job = table.Add("old", 1, 10.0);
  old_job.state = JobState::kCompleted;
  old_job.completed = old_job.transferred = 1;
  Job& current = table.Add("new", 3, 15.5);
  current.state = JobState::kProcessing;
  current.completed = 2;
  current.transferred = 1;
  std::vector<JobSnapshot> jobs = table.Snapshot(20.0);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].uuid, "new");
  EXPECT_EQ(jobs[0].age_seconds, 4u);
  EXPECT_EQ(jobs[0].images_completed, 2u);
  EXPECT_EQ(jobs[0].images_to_transfer, 2u);
  EXPECT_EQ(jobs[1].uuid, "old");
  EXPECT_EQ(jobs[1].age_seconds, 10u);
  EXPECT_EQ(jobs[1].images_to_transfer, 0u);
  // A clock that went backwards gives age 0, not a huge number.
  EXPECT_EQ(table.Snapshot(0.0)[0].age_seconds, 0u);
}

}  // namespace
}  // namespace korval::escl
