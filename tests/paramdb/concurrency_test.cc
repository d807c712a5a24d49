// SPDX-License-Identifier: MIT
// Many threads defining, writing, reading, resetting and clearing slots of
// one ParamDB at once. Every list is written uniform (all elements equal),
// so a reader that sees a mixed list has seen a torn write.
#include <gtest/gtest.h>
#include <korval/param_db.h>
#include <korval/result_codes.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr int kIds = 8;
constexpr int kRounds = 1500;

bool Uniform(const int* values, int count) {
  for (int i = 1; i < count; ++i) {
    if (values[i] != values[0]) return false;
  }
  return true;
}

// Codes a caller may meet while another thread clears or rebuilds the table.
bool Expected(KULONG result) { return result == 0 || result == PDB_ERR_NO_PARAMETER || result == PDB_ERR_NOT_DEFINED; }

TEST(ParamDBConcurrency, ReadersNeverSeeTornValues) {
  ParamDB db;
  ASSERT_EQ(db.Initialize(), 0u);
  std::atomic<int> unexpected{0};
  std::atomic<int> torn{0};
  std::atomic<bool> writers_done{false};

  const auto writer = [&](int seed) {
    for (int round = 0; round < kRounds; ++round) {
      const unsigned short id = static_cast<unsigned short>(round % kIds);
      const int value = seed * 100000 + round;
      std::vector<int> list(static_cast<std::size_t>(1 + round % 5), value);
      KULONG results[] = {
          db.SetParam(id, value),
          db.SetCapabilityArray(static_cast<unsigned short>(kIds + id), list.data(), static_cast<int>(list.size()),
                                true, list.data(), static_cast<int>(list.size())),
          db.SetCurrentCapability(static_cast<unsigned short>(kIds + id), list.data(), static_cast<int>(list.size())),
          db.SetCapabilityRange(static_cast<unsigned short>(2 * kIds + id), 5u, round % 2 == 0, 5u, 0u, 100u, 5u),
          db.SetCurrentCapability(static_cast<unsigned short>(2 * kIds + id), static_cast<unsigned int>(round % 101)),
          db.ResetCapability(static_cast<unsigned short>(kIds + id)),
      };
      for (KULONG result : results) {
        if (!Expected(result) && result != PDB_ERR_OUT_OF_RANGE) unexpected.fetch_add(1);
      }
    }
  };
  const auto reader = [&] {
    while (!writers_done.load()) {
      for (unsigned short id = 0; id < kIds; ++id) {
        int value = 0;
        if (!Expected(db.GetParam(id, &value))) unexpected.fetch_add(1);
        int list[8] = {};
        int defaults[8] = {};
        int count = 0;
        int default_count = 0;
        const KULONG result = db.GetCapabilityArray(static_cast<unsigned short>(kIds + id), list, 8, &count, true,
                                                    defaults, 8, &default_count);
        if (!Expected(result)) unexpected.fetch_add(1);
        if (result == 0 && (!Uniform(list, count) || !Uniform(defaults, default_count))) torn.fetch_add(1);
        unsigned int values[32] = {};
        int current_index = 0;
        int default_index = 0;
        const KULONG listed =
            db.GetCapabilityEnumeration(static_cast<unsigned short>(2 * kIds + id), &current_index, false, values, 32,
                                        &count, &default_index, values, 32, &default_count);
        if (!Expected(listed) && listed != PDB_ERR_NULL_ARGUMENT && listed != PDB_ERR_RANGE_EXPAND) {
          unexpected.fetch_add(1);
        }
        db.GetType(id);
      }
    }
  };
  const auto rebuilder = [&] {
    for (int round = 0; round < 50 && !writers_done.load(); ++round) {
      if (round % 2 == 0) {
        db.ClearList();
      } else if (db.Initialize() != 0) {
        unexpected.fetch_add(1);
      }
      std::this_thread::yield();
    }
    if (db.Initialize() != 0) unexpected.fetch_add(1);
  };

  std::vector<std::thread> writers;
  for (int i = 0; i < 4; ++i) writers.emplace_back(writer, i + 1);
  std::vector<std::thread> others;
  for (int i = 0; i < 3; ++i) others.emplace_back(reader);
  // Two rebuilders, so that one may build a table between the other's
  // clear and build (a leak or double free would show under the sanitizers).
  others.emplace_back(rebuilder);
  others.emplace_back(rebuilder);
  for (std::thread& thread : writers) thread.join();
  writers_done.store(true);
  for (std::thread& thread : others) thread.join();

  EXPECT_EQ(unexpected.load(), 0);
  EXPECT_EQ(torn.load(), 0);
}

// Two threads racing to create the same slot: exactly one object is made,
// and both writes land in it.
TEST(ParamDBConcurrency, OneSlotObjectPerSlot) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    ParamDB db;
    ASSERT_EQ(db.Initialize(), 0u);
    KULONG first = 1;
    KULONG second = 1;
    std::thread a([&] { first = db.SetParam(3, 10); });
    std::thread b([&] { second = db.SetParam(3, 20); });
    a.join();
    b.join();
    ASSERT_EQ(first, 0u);
    ASSERT_EQ(second, 0u);
    int current = 0;
    int default_value = 0;
    ASSERT_EQ(db.GetParam(3, &current), 0u);
    ASSERT_EQ(db.GetDefaultCapability(3, &default_value, 0, nullptr), 0u);
    // The default is the first write's value, the current the last one's.
    EXPECT_TRUE((default_value == 10 && current == 20) || (default_value == 20 && current == 10))
        << default_value << " " << current;
  }
}

}  // namespace

// Readers of a three-element list and a single value while a writer keeps
// redefining them and another thread rebuilds the table at other sizes:
// every read that succeeds sees one whole write, and every failure is one
// a missing table or slot gives.
TEST(ParamDBConcurrency, ReadsDuringRebuildsSeeWholeValuesOrNoTable) {
  ParamDB db;
  ASSERT_EQ(db.Initialize(), 0u);
  std::atomic<bool> done{false};
  std::atomic<int> unexpected{0};
  std::atomic<int> torn{0};
  std::thread writer([&] {
    for (int round = 1; round <= 20000; ++round) {
      const int list[3] = {round, round, round};
      KULONG results[] = {db.SetParam(100, round), db.SetParam(101, list, 3)};
      for (KULONG result : results) {
        if (!Expected(result)) unexpected.fetch_add(1);
      }
    }
    done.store(true);
  });
  std::thread rebuilder([&] {
    for (KULONG round = 0; !done.load(); ++round) {
      // 102 slots hold both IDs, 100 slots neither.
      if (db.SetListSize(round % 2 == 0 ? 102 : 100) != 0) unexpected.fetch_add(1);
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!done.load()) {
        int value = 0;
        if (!Expected(db.GetParam(100, &value))) unexpected.fetch_add(1);
        int list[3] = {-1, -2, -3};
        int count = 0;
        KULONG result = db.GetParam(101, list, 3, &count);
        if (!Expected(result)) unexpected.fetch_add(1);
        if (result == 0) {
          if (count != 3 || !Uniform(list, 3)) torn.fetch_add(1);
        }
      }
    });
  }
  writer.join();
  rebuilder.join();
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(unexpected.load(), 0);
  EXPECT_EQ(torn.load(), 0);
}
