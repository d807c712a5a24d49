// SPDX-License-Identifier: MIT
#include "sim/pacing.h"

#include <cmath>
#include <cstdlib>

namespace korval::sim {

namespace {

// Reads a scanner speed from text and turns it into a time per scan line. ParsePacing cuts the
// text at the comma and then at the "@", checks each piece against its range, and fills the
// caller's Pacing only once all pieces pass. LineNanoseconds works from that Pacing alone and
// keeps no state.
constexpr double kMillimetresPerInch = 25.4;
// Speeds beyond any scanner, and a minute a page at the slowest, keep the
// arithmetic far from overflow.
constexpr double kMaxPagesPerMinute = 10000.0;
constexpr double kMinPagesPerMinute = 0.01;
constexpr std::uint32_t kMaxWarmUpMs = 10 * 60 * 1000;

bool ParseNumber(const std::string& text, double* value) {
  // The character set keeps out the signs, exponents, hex and "inf" that strtod would accept.
  // "1.2.3" passes it but fails the end check below.
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && std::isfinite(*value);
}

bool ParseWarmUp(const std::string& text, std::uint32_t* ms) {
  double value = 0.0;
  double scale = 1000.0;
  std::string number = text;
  // Tested before the plain "s", because "1500ms" ends in "s" too and would leave "1500m". A bare
  // number keeps the scale of 1000, so it means seconds.
  if (text.size() > 2 && text.compare(text.size() - 2, 2, "ms") == 0) {
    number = text.substr(0, text.size() - 2);
    scale = 1.0;
  } else if (!text.empty() && text.back() == 's') {
    number = text.substr(0, text.size() - 1);
  }
  if (!ParseNumber(number, &value) || value * scale > kMaxWarmUpMs) return false;
  *ms = static_cast<std::uint32_t>(std::lround(value * scale));
  return true;
}

}  // namespace

bool ParsePacing(const std::string& text, Pacing* pacing, std::string* error) {
  const std::string usage = "pacing is written as 30ppm, 30ppm@300 or 30ppm@300,warmup=2s";
  Pacing parsed;
  std::string speed = text;
  std::string options;
  std::size_t comma = text.find(',');
  if (comma != std::string::npos) {
    speed = text.substr(0, comma);
    options = text.substr(comma + 1);
  }
  std::size_t at = speed.find('@');
  std::string ppm = speed.substr(0, at);
  if (ppm.size() < 4 || ppm.compare(ppm.size() - 3, 3, "ppm") != 0 ||
      !ParseNumber(ppm.substr(0, ppm.size() - 3), &parsed.pages_per_minute) ||
      parsed.pages_per_minute < kMinPagesPerMinute || parsed.pages_per_minute > kMaxPagesPerMinute) {
    *error = usage + " (pages per minute from 0.01 to 10000)";
    return false;
  }
  if (at != std::string::npos) {
    double dpi = 0.0;
    // The floor test admits whole values only: 300 and 300.0 pass, 300.5 does not.
    if (!ParseNumber(speed.substr(at + 1), &dpi) || dpi < 1.0 || dpi > 9600.0 || dpi != std::floor(dpi)) {
      *error = usage + " (a reference resolution from 1 to 9600 dpi)";
      return false;
    }
    parsed.reference_dpi = static_cast<std::uint32_t>(dpi);
  }
  if (!options.empty()) {
    const std::string key = "warmup=";
    if (options.compare(0, key.size(), key) != 0 || !ParseWarmUp(options.substr(key.size()), &parsed.warm_up_ms)) {
      *error = usage + " (a warm-up of at most 10 minutes)";
      return false;
    }
  }
  *pacing = parsed;
  return true;
}

std::uint64_t LineNanoseconds(const Pacing& pacing, std::uint32_t dpi, ScanMode mode) {
  if (!pacing.on() || dpi == 0 || pacing.reference_dpi == 0) return 0;
  // At 30ppm and 300 dpi the 297 mm page has about 3507.9 lines and takes 2 s, so a grey line
  // takes 570146 ns and a colour line, at factor 1.5, 855219 ns.
  const double reference_lines = pacing.reference_length_mm / kMillimetresPerInch * pacing.reference_dpi;
  const double page_seconds = 60.0 / pacing.pages_per_minute;
  double line_seconds = page_seconds / reference_lines;
  // With exponent 0 the factor is 1 at every resolution; with 1, 600 dpi against a reference of
  // 300 doubles the line time.
  line_seconds *= std::pow(static_cast<double>(dpi) / pacing.reference_dpi, pacing.resolution_exponent);
  if (mode == ScanMode::kColor || mode == ScanMode::kColor48) line_seconds *= pacing.colour_factor;
  return static_cast<std::uint64_t>(std::llround(line_seconds * 1e9));
}

}  // namespace korval::sim
