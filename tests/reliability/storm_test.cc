// SPDX-License-Identifier: MIT
// The cancel and error storm: a scanning thread sends pages through a ring
// (as framed byte streams), a core image and a transfer image; a delivering
// thread takes each page from all three and checks it; a controlling
// thread cancels or stores errors at random (seeded) moments, waits for
// both workers to report through their thread flags that they stopped,
// and resets. Every page that arrives must be intact; every other page
// must have been started in a run of pages that a cancel or an error
// ended. The whole storm ends within a fixed bound, or the test fails (a
// deadlock); ThreadSanitizer sees every lock and flag along the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include <korval/image_db.h>
#include <korval/result_codes.h>

namespace korval::testing {
namespace {

constexpr int kPages = 240;
constexpr int kDisruptions = 24;
constexpr int kMostPagesAhead = 2;  // pages started but not yet delivered
constexpr unsigned char kRing = 1;
constexpr unsigned char kScannerFlag = 2;
constexpr unsigned char kDelivererFlag = 3;
constexpr KULONG kParkedWaitMs = 60000;
constexpr auto kBound = std::chrono::seconds(150);

// What a page is made of; all of it follows from the page number.
struct Page {
  explicit Page(std::uint32_t page_number) : number(page_number) {
    std::mt19937 random(page_number * 7919u + 1);
    payload.resize(1 + random() % 60000);
    for (auto& byte : payload) byte = static_cast<unsigned char>(random());
    width = 8 + random() % 56;
    height = 4 + random() % 40;
    core.resize(std::size_t{width} * height * 3);
    for (auto& byte : core) byte = static_cast<unsigned char>(random());
    lines.resize(std::size_t{width} * height);
    for (auto& byte : lines) byte = static_cast<unsigned char>(random());
  }
  std::uint32_t number;
  std::vector<unsigned char> payload;  // the ring frame's body
  KULONG width, height;
  std::vector<unsigned char> core;   // RGB, 8 bits
  std::vector<unsigned char> lines;  // grey scan lines of the transfer image
};

std::uint32_t Checksum(const unsigned char* bytes, std::size_t size) {
  std::uint32_t sum = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) sum = (sum ^ bytes[i]) * 16777619u;
  return sum;
}

void Pause(int milliseconds = 1) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// A worker stops its page at the first failure; only a block (a cancel or a
// stored error) may cause one.
struct Stop {
  KULONG code;
};
void Check(KULONG code) {
  if (code != 0) throw Stop{code};
}

class Storm {
 public:
  explicit Storm(unsigned seed) : seed_(seed) {}

  void Run() {
    ASSERT_EQ(db_->Initialize(), 0u);
    db_->ResetPageInfo();
    db_->SetMessageBoxProc(&Storm::CountCallback);
    callbacks_.store(0);
    StartGeneration();
    std::thread scanner([this] { Worker(kScannerFlag, [this] { ScanPages(); }); });
    std::thread deliverer([this] { Worker(kDelivererFlag, [this] { DeliverPages(); }); });
    std::thread controller([this] { Control(); });
    // The bound: a storm that has not ended by then is stuck.
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (!finished_.load() && std::chrono::steady_clock::now() < deadline) Pause(10);
    if (!finished_.load()) {
      std::fprintf(stderr, "storm did not end within its bound (seed %u)\n", seed_);
      std::abort();
    }
    controller.join();
    scanner.join();
    deliverer.join();
  }

  void Verify() {
    std::lock_guard<std::mutex> hold(books_);
    std::printf("[storm] seed %u: %zu pages started, %zu delivered intact, %zu cancelled, %d disruptions, "
                "%d callbacks\n",
                seed_, started_.size(), delivered_.size(), cancelled_.size(), disruptions_.load(), callbacks_.load());
    EXPECT_EQ(corrupt_.load(), 0) << "pages that arrived damaged";
    EXPECT_EQ(unexpected_.load(), 0) << "failures that were no block";
    for (std::uint32_t page : delivered_) EXPECT_EQ(cancelled_.count(page), 0u) << "page " << page;
    std::set<std::uint32_t> accounted = delivered_;
    accounted.insert(cancelled_.begin(), cancelled_.end());
    EXPECT_EQ(accounted, started_) << "a page was lost without a cancel";
    EXPECT_EQ(started_.size(), static_cast<std::size_t>(kPages));
    // A disruption can end only the pages in flight.
    EXPECT_LE(cancelled_.size(), static_cast<std::size_t>(disruptions_.load() * (kMostPagesAhead + 1)));
    EXPECT_GT(delivered_.size(), static_cast<std::size_t>(kPages / 2));
    EXPECT_LE(callbacks_.load(), disruptions_.load());
  }

 private:
  static int CountCallback(KULONG) {
    callbacks_.fetch_add(1);
    return 0;
  }

  // --- Generations: runs of pages between two resets ----------------------

  void StartGeneration() {
    core_page_.store(-1);
    core_done_.store(-1);
    {
      std::lock_guard<std::mutex> hold(books_);
      in_flight_.clear();
    }
    // The workers' flags are raised for them, so that a disruption that
    // comes before a worker has started still waits for it to stop.
    ASSERT_EQ(db_->SetThreadFlag(kScannerFlag, 1), 0u);
    ASSERT_EQ(db_->SetThreadFlag(kDelivererFlag, 1), 0u);
    generation_.fetch_add(1);
  }

  // Runs `pages` in every generation until the storm is over; a Stop parks
  // the worker (flag down) until the next generation.
  template <typename Pages>
  void Worker(unsigned char flag, Pages pages) {
    int seen = 0;
    while (!finished_.load()) {
      const int generation = generation_.load();
      if (generation == seen) {
        Pause();
        continue;
      }
      seen = generation;
      try {
        pages();
      } catch (const Stop& stop) {
        if (stop.code != IDB_ERR_BLOCKED) {
          std::fprintf(stderr, "worker %d stopped by 0x%X\n", flag, stop.code);
          unexpected_.fetch_add(1);
        }
      }
      db_->SetThreadFlag(flag, 0);
    }
  }

  // Waits while `ready` is false; a block or a new generation stops the
  // worker.
  template <typename Ready>
  void AwaitOrStop(Ready ready) {
    while (!ready()) {
      if (db_->IsBlockOut() != 0) throw Stop{IDB_ERR_BLOCKED};
      Pause();
    }
  }

  // --- The scanning side -----------------------------------------------------

  void ScanPages() {
    std::mt19937 random(seed_ ^ static_cast<unsigned>(generation_.load()));
    for (;;) {
      const std::uint32_t number = next_page_.load();
      if (number >= static_cast<std::uint32_t>(kPages)) return;
      AwaitOrStop([&] { return InFlight() < kMostPagesAhead; });
      next_page_.store(number + 1);
      {
        std::lock_guard<std::mutex> hold(books_);
        started_.insert(number);
        in_flight_.insert(number);
      }
      const Page page(number);
      SendFrame(page, random);
      // The core image takes one page at a time: the previous one must have
      // been read before it is overwritten.
      AwaitOrStop([&] { return core_done_.load() == core_page_.load(); });
      db_->ResetCoreImageWritePoint();
      CORE_IMAGE_PROPERTY property{300, 300, page.width, page.height, 0, 0, 3, 8};
      Check(db_->SetCoreImageProperty(property));
      core_page_.store(static_cast<int>(number));
      WriteInPieces(page.core, random, [&](unsigned char* bytes, KULONG offset, KULONG count) {
        return db_->WriteCoreImageBuffer(bytes, offset, count);
      });
      Check(db_->AllocateScanImageData(page.width, page.height, 8, 1, 0, 300, 0, 1, 1, nullptr));
      Check(db_->SetScanImageDataDocumentType(static_cast<unsigned short>(number)));
      std::vector<unsigned char> lines = page.lines;
      for (KULONG line = 0; line < page.height;) {
        const KULONG count = std::min<KULONG>(page.height - line, 1 + random() % 8);
        Check(db_->WriteScanImageData(lines.data() + line * page.width, line, count, page.width));
        line += count;
      }
      Check(db_->SetEnableReadXferData());
    }
  }

  void SendFrame(const Page& page, std::mt19937& random) {
    std::vector<unsigned char> frame(12 + page.payload.size());
    const std::uint32_t header[3] = {page.number, static_cast<std::uint32_t>(page.payload.size()),
                                     Checksum(page.payload.data(), page.payload.size())};
    std::memcpy(frame.data(), header, sizeof header);
    std::memcpy(frame.data() + 12, page.payload.data(), page.payload.size());
    WriteInPieces(frame, random, [&](unsigned char* bytes, KULONG, KULONG count) {
      return db_->WriteRingBuffer(kRing, bytes, count);
    });
  }

  template <typename Write>
  void WriteInPieces(std::vector<unsigned char> bytes, std::mt19937& random, Write write) {
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t count = std::min<std::size_t>(bytes.size() - at, 1 + random() % 20000);
      Check(write(bytes.data() + at, static_cast<KULONG>(at), static_cast<KULONG>(count)));
      at += count;
    }
  }

  // --- The delivering side -----------------------------------------------------

  void DeliverPages() {
    for (;;) {
      if (next_page_.load() >= static_cast<std::uint32_t>(kPages) && InFlight() == 0) return;
      if (InFlight() == 0) {
        AwaitOrStop([&] { return InFlight() > 0 || next_page_.load() >= static_cast<std::uint32_t>(kPages); });
        continue;
      }
      std::uint32_t header[3];
      Check(db_->ReadRingBuffer(kRing, reinterpret_cast<unsigned char*>(header), sizeof header, nullptr));
      const Page page(header[0]);
      bool intact = header[1] == page.payload.size() && header[2] == Checksum(page.payload.data(), page.payload.size());
      std::vector<unsigned char> payload(header[1] <= 60000 ? header[1] : 0);
      if (!payload.empty()) Check(db_->ReadRingBuffer(kRing, payload.data(), header[1], nullptr));
      intact = intact && payload == page.payload;
      const bool ring_intact = intact;

      AwaitOrStop([&] { return core_page_.load() == static_cast<int>(page.number); });
      std::vector<unsigned char> core(page.core.size());
      Check(db_->ReadCoreImageBuffer(core.data(), 0, static_cast<KULONG>(core.size())));
      intact = intact && core == page.core;
      core_done_.store(static_cast<int>(page.number));

      int valid = 0;
      AwaitOrStop([&] { return db_->IsEnableGetXferProperty(&valid) == 0 && valid != 0; });
      int complete = 0;
      AwaitOrStop([&] { return db_->IsEnableReadXferData(&complete) == 0 && complete != 0; });
      // The image is queued as soon as it is allocated, before the scanner
      // sets its document type; once it is complete, the type is set.
      unsigned short document = 0;
      Check(db_->GetXferImageDataDocumentType(&document));
      std::vector<unsigned char> rows(page.lines.size());
      Check(db_->ReadXferImageData(rows.data(), 0, page.height, page.width));
      intact = intact && document == static_cast<unsigned short>(page.number) && rows == page.lines;
      Check(db_->CloseXferImageData());

      std::lock_guard<std::mutex> hold(books_);
      if (!intact) {
        corrupt_.fetch_add(1);
        std::fprintf(stderr, "[storm] page %u damaged: ring %d, core %d, rows %d, document %u\n", page.number,
                     ring_intact ? 1 : 0, core == page.core ? 1 : 0, rows == page.lines ? 1 : 0, document);
      }
      delivered_.insert(page.number);
      in_flight_.erase(page.number);
    }
  }

  int InFlight() {
    std::lock_guard<std::mutex> hold(books_);
    return static_cast<int>(in_flight_.size());
  }

  // --- The controlling side ----------------------------------------------------

  void Control() {
    std::mt19937 random(seed_);
    static const KULONG kCodes[] = {IDB_ERR_RING_READ_TIMEOUT, IDB_ERR_CORE_TIMEOUT, IDB_ERR_XFER_STORAGE,
                                    IDB_ERR_THREAD_WAIT_TIMEOUT};
    while (disruptions_.load() < kDisruptions && next_page_.load() < static_cast<std::uint32_t>(kPages)) {
      Pause(1 + static_cast<int>(random() % 40));
      const int action = static_cast<int>(random() % 3);
      if (action == 0) {
        db_->SetCancelFlag();
      } else if (action == 1) {
        db_->SetErrorMessage(kCodes[random() % 4]);
      } else {
        // A cancel and an error racing from two threads.
        std::thread other([this] { db_->SetCancelFlag(); });
        db_->SetErrorMessage(IDB_ERR_XFER_MAP);
        other.join();
      }
      disruptions_.fetch_add(1);
      // Both workers stop and say so; then the pages in flight are gone.
      if (db_->WaitThreadFlag(kParkedWaitMs) != 0) {
        std::fprintf(stderr, "workers did not stop (seed %u)\n", seed_);
        std::abort();
      }
      Reset();
    }
    // No more disruptions: the rest of the pages run to the end.
    while (!(next_page_.load() >= static_cast<std::uint32_t>(kPages) && InFlight() == 0)) Pause(5);
    finished_.store(true);
  }

  void Reset() {
    db_->ResetCancelFlag();
    ASSERT_EQ(db_->ResetRingBufferReadPoint(kRing), 0u);
    ASSERT_EQ(db_->ResetRingBufferWritePoint(kRing), 0u);
    db_->CloseAllXferImageData();
    db_->ResetPageInfo();
    db_->ResetCoreImageWritePoint();
    {
      std::lock_guard<std::mutex> hold(books_);
      cancelled_.insert(in_flight_.begin(), in_flight_.end());
    }
    StartGeneration();
  }

  unsigned seed_;
  std::unique_ptr<ImageDB> db_ = std::make_unique<ImageDB>();
  std::atomic<int> generation_{0};
  std::atomic<bool> finished_{false};
  std::atomic<std::uint32_t> next_page_{0};
  std::atomic<int> core_page_{-1};  // the page the core image holds
  std::atomic<int> core_done_{-1};  // the last page read from it
  std::atomic<int> disruptions_{0};
  std::atomic<int> corrupt_{0};
  std::atomic<int> unexpected_{0};
  static inline std::atomic<int> callbacks_{0};

  std::mutex books_;
  std::set<std::uint32_t> started_, delivered_, cancelled_, in_flight_;
};

unsigned StormSeed() {
  const char* seed = std::getenv("KORVAL_STORM_SEED");
  return seed != nullptr ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10)) : 20240901u;
}

TEST(StormTest, EveryPageArrivesIntactOrIsAccountedAsCancelled) {
  Storm storm(StormSeed());
  storm.Run();
  storm.Verify();
}

}  // namespace
}  // namespace korval::testing
