// SPDX-License-Identifier: MIT
#include "escl/routes.h"

namespace korval::escl {

namespace {

struct RouteEntry {
  const char* method;
  // "{job}" stands for one uuid segment.
  const char* pattern;
  Route route;
};

constexpr RouteEntry kRoutes[] = {
    {"GET", "/eSCL/ScannerCapabilities", Route::kScannerCapabilities},
    {"GET", "/eSCL/ScannerStatus", Route::kScannerStatus},
    {"POST", "/eSCL/ScanJobs", Route::kCreateJob},
    {"DELETE", "/eSCL/ScanJobs/{job}", Route::kCancelJob},
    {"GET", "/eSCL/ScanJobs/{job}/NextDocument", Route::kNextDocument},
    {"GET", "/eSCL/ScanJobs/{job}/ScanImageInfo", Route::kScanImageInfo},
    {"GET", "/eSCL/icon.png", Route::kIcon},
};

bool IsJobId(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

// Matches `path` against `pattern`; the job segment goes to `*job`.
bool MatchPattern(std::string_view pattern, std::string_view path, std::string* job) {
  constexpr std::string_view kJob = "{job}";
  std::size_t hole = pattern.find(kJob);
  if (hole == std::string_view::npos) return pattern == path;
  std::string_view head = pattern.substr(0, hole);
  std::string_view tail = pattern.substr(hole + kJob.size());
  if (path.size() < head.size() + tail.size() || path.substr(0, head.size()) != head ||
      path.substr(path.size() - tail.size()) != tail) {
    return false;
  }
  std::string_view id = path.substr(head.size(), path.size() - head.size() - tail.size());
  if (!IsJobId(id)) return false;
  // Job ids are made in lower case; a client may write them in either.
  job->clear();
  for (char c : id) job->push_back(c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c);
  return true;
}

}  // namespace

RouteMatch MatchRoute(std::string_view method, std::string_view path) {
  RouteMatch match;
  for (const RouteEntry& entry : kRoutes) {
    std::string job;
    if (!MatchPattern(entry.pattern, path, &job)) continue;
    // HEAD answers as GET without the body, except where GET takes
    // something (a page).
    const bool head = method == "HEAD" && std::string_view(entry.method) == "GET" && entry.route != Route::kNextDocument;
    if (method == entry.method || head) {
      match.status = 0;
      match.route = entry.route;
      match.job = std::move(job);
      match.allow.clear();
      return match;
    }
    match.status = 405;
    if (!match.allow.empty()) match.allow += ", ";
    match.allow += entry.method;
    if (std::string_view(entry.method) == "GET" && entry.route != Route::kNextDocument) match.allow += ", HEAD";
  }
  return match;
}

}  // namespace korval::escl
