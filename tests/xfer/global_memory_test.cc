// SPDX-License-Identifier: MIT
// Global memory blocks behind DIB handles.
#include "platform/global_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "platform/env.h"
#include "support/fake_env.h"

namespace korval::platform {
namespace {

TEST(GlobalMemoryTest, BlockIsZeroFilledSizedAndCountsLocks) {
  UniqueGlobalBlock block(GlobalAllocate(5000));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block.get()), 5000u);
  unsigned char* bytes = GlobalLock(block.get());
  ASSERT_NE(bytes, nullptr);
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes) % alignof(std::max_align_t), 0u);
  bytes[4999] = 7;  // the whole size is usable
  EXPECT_EQ(GlobalLock(block.get()), bytes);
  EXPECT_TRUE(GlobalUnlock(block.get()));
  EXPECT_FALSE(GlobalUnlock(block.get()));
  EXPECT_FALSE(GlobalUnlock(block.get()));  // not locked: stays at zero
}

// Blocks of every size class the allocator treats differently (small, from
// the heap, fresh from the system, with huge pages) read as zero, also
// when they reuse memory that a freed block had filled.
TEST(GlobalMemoryTest, EveryBlockReadsAsZeroEvenOnReusedMemory) {
  for (std::size_t size : {std::size_t{40}, std::size_t{200} << 10, std::size_t{5} << 20, std::size_t{48} << 20}) {
    for (int round = 0; round < 3; ++round) {
      UniqueGlobalBlock block(GlobalAllocate(size));
      ASSERT_NE(block, nullptr) << size;
      unsigned char* bytes = GlobalLock(block.get());
      for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) FAIL() << "byte " << i << " of " << size << " in round " << round;
      }
      std::memset(bytes, 0xA5, size);
    }
  }
}

TEST(GlobalMemoryTest, RefusedMemoryGivesNoBlock) {
  korval::testing::FailingAllocEnv env;
  ScopedEnv scoped(&env);
  env.FailNth(1);
  EXPECT_EQ(GlobalAllocate(16), nullptr);
  EXPECT_EQ(GlobalAllocate(std::numeric_limits<std::size_t>::max()), nullptr);
  UniqueGlobalBlock empty(GlobalAllocate(0));
  EXPECT_NE(empty, nullptr);
  EXPECT_EQ(GlobalSize(empty.get()), 0u);
}

}  // namespace
}  // namespace korval::platform
