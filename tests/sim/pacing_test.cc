// SPDX-License-Identifier: MIT
#include "sim/pacing.h"

#include <gtest/gtest.h>

namespace korval::sim {
namespace {

// ParsePacing turns a text such as "30ppm@300,warmup=2s" into a Pacing, and LineNanoseconds turns
// that Pacing, a resolution and a scan mode into the time one line takes. The first test covers
// the text, good and bad; the second multiplies line times up to a whole page.
TEST(PacingTest, ParsesSpeedReferenceAndWarmUp) {
  // Without "@" the reference is 300 dpi, and a warm-up without a unit is in seconds, so 1.5 gives
  // 1500 ms.
  const struct {
    const char* text;
    double ppm;
    std::uint32_t dpi;
    std::uint32_t warm_up_ms;
  } cases[] = {
      {"30ppm", 30.0, 300, 0},
      {"12.5ppm@600", 12.5, 600, 0},
      {"30ppm@300,warmup=2s", 30.0, 300, 2000},
      {"30ppm,warmup=250ms", 30.0, 300, 250},
      {"30ppm,warmup=1.5", 30.0, 300, 1500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Pacing pacing;
    std::string error;
    ASSERT_TRUE(ParsePacing(c.text, &pacing, &error)) << error;
    EXPECT_DOUBLE_EQ(pacing.pages_per_minute, c.ppm);
    EXPECT_EQ(pacing.reference_dpi, c.dpi);
    EXPECT_EQ(pacing.warm_up_ms, c.warm_up_ms);
    EXPECT_TRUE(pacing.on());
  }
  // The error has to contain the sample "30ppm" whichever part of the text is wrong.
  for (const char* bad : {"", "30", "ppm", "-3ppm", "0ppm", "1e9ppm", "30ppm@", "30ppm@0", "30ppm@300.5",
                          "30ppm,warm=2s", "30ppm,warmup=", "30ppm,warmup=1h", "nanppm", "30ppm@300,warmup=700s"}) {
    SCOPED_TRACE(bad);
    Pacing pacing;
    std::string error;
    EXPECT_FALSE(ParsePacing(bad, &pacing, &error));
    EXPECT_NE(error.find("30ppm"), std::string::npos) << error;
  }
}

TEST(PacingTest, APageAtTheReferenceTakesTheGivenTime) {
  Pacing pacing;
  EXPECT_EQ(LineNanoseconds(pacing, 300, ScanMode::kGray), 0u);  // off by default

  std::string error;
  ASSERT_TRUE(ParsePacing("20ppm@300", &pacing, &error));
  // An A4 page of grey lines at 300 dpi takes 3 s at 20 pages a minute.
  const double lines = 297.0 / 25.4 * 300;
  // 297 mm at 300 dpi are about 3507.9 lines, so a line takes about 855,219 ns. The tolerance of
  // 300,000 ns a page allows each line to be some 85 ns off.
  const double page_ns = LineNanoseconds(pacing, 300, ScanMode::kGray) * lines;
  EXPECT_NEAR(page_ns, 3e9, 3e9 * 1e-4);

  // Colour lines take longer; finer resolutions have more lines, and with
  // an exponent each line takes longer too.
  EXPECT_GT(LineNanoseconds(pacing, 300, ScanMode::kColor), LineNanoseconds(pacing, 300, ScanMode::kGray));
  EXPECT_EQ(LineNanoseconds(pacing, 600, ScanMode::kGray), LineNanoseconds(pacing, 300, ScanMode::kGray));
  pacing.resolution_exponent = 1.0;
  // The factor is (600 / 300) to the power of 1, thus 2. The 2 ns of slack cover rounding, which
  // the doubling enlarges.
  EXPECT_NEAR(static_cast<double>(LineNanoseconds(pacing, 600, ScanMode::kGray)),
              2.0 * LineNanoseconds(pacing, 300, ScanMode::kGray), 2.0);
}

}  // namespace
}  // namespace korval::sim
