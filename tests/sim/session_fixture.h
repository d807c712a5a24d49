// SPDX-License-Identifier: MIT
// A test suite's scan session, opened once on the built-in example device
// and shared by the suite's tests; each test leaves it reset for the next.
#ifndef KORVAL_TESTS_SIM_SESSION_FIXTURE_H_
#define KORVAL_TESTS_SIM_SESSION_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sim/embedded_device.h"
#include "sim/session.h"

namespace korval::sim {

class SharedSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    embedded_ = new EmbeddedDevice;
    session_ = new Session;
    std::string path, error;
    ASSERT_TRUE(embedded_->Materialise(&path, &error)) << error;
    ASSERT_TRUE(session_->Open(path, &error)) << error;
  }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
    delete embedded_;
    embedded_ = nullptr;
  }

  // A small gray job of `pages` pages from `source` at a resolution both
  // the platen and the feeder offer, delivered in batches of five lines.
  static ScanSettings SmallGray(std::uint32_t pages, Source source = Source::kPlaten) {
    ScanSettings settings;
    settings.pages = pages;
    settings.dpi = 100;
    settings.mode = ScanMode::kGray;
    settings.width_mm = 40;
    settings.height_mm = 30;
    settings.delivery_mode = 2;
    settings.batch_lines = 5;
    settings.source = source;
    return settings;
  }

  static inline EmbeddedDevice* embedded_ = nullptr;
  static inline Session* session_ = nullptr;
};

}  // namespace korval::sim

#endif  // KORVAL_TESTS_SIM_SESSION_FIXTURE_H_
