// SPDX-License-Identifier: MIT
#include "server/request_log.h"

#include <ctime>

#include "escl/xml_form.h"

namespace korval::server {

namespace {

// Longest path written; longer ones are cut and marked.
constexpr std::size_t kMaxLoggedPath = 200;
constexpr std::size_t kMaxNotes = 1000;

}  // namespace

void RequestLog::Request(const std::string& client, const std::string& method, const std::string& path,
                         unsigned status, std::uint64_t bytes, double seconds) {
  if (out_ == nullptr) return;
  char figures[96];
  std::snprintf(figures, sizeof figures, " %u %llu B %.1f ms", status, static_cast<unsigned long long>(bytes),
                seconds * 1000.0);
  Write(client + " " + escl::Printable(method, 16) + " " + escl::Printable(path, kMaxLoggedPath) + figures);
}

void RequestLog::Line(const std::string& text) {
  if (out_ != nullptr) Write(text);
}

void RequestLog::Once(const std::string& key, const std::string& text) {
  if (out_ == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (said_.size() >= kMaxNotes || !said_.insert(key).second) return;
  }
  Write(text);
}

void RequestLog::Write(const std::string& text) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::lock_guard<std::mutex> hold(mutex_);
  std::fprintf(out_, "%s %s\n", stamp, text.c_str());
  std::fflush(out_);
}

}  // namespace korval::server
