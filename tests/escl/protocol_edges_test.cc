// SPDX-License-Identifier: MIT
// The server's edges: the route table and the outcome -> HTTP status map.
#include <algorithm>
#include <cctype>
#include <string>

#include <gtest/gtest.h>
#include <korval/result_codes.h>

#include "escl/http_status.h"
#include "escl/routes.h"

namespace korval::escl {
namespace {

constexpr const char* kJob = "0f8e1c2a-3b4d-4e5f-8a9b-0c1d2e3f4a5b";

struct RouteCase {
  const char* method;
  std::string path;
  unsigned status;
  Route route;
  const char* allow;
};

class RouteTable : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RouteTable, Matches) {
  const RouteCase& c = GetParam();
  RouteMatch match = MatchRoute(c.method, c.path);
  EXPECT_EQ(match.status, c.status) << c.method << " " << c.path;
  if (c.status == 0) {
    EXPECT_EQ(match.route, c.route);
    // The job comes back in lower case, however the client wrote it.
    std::string lower = c.path;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
    EXPECT_EQ(match.job, lower.find(kJob) != std::string::npos ? kJob : "");
  }
  EXPECT_EQ(match.allow, c.allow);
}

const std::string kJobPath = std::string("/eSCL/ScanJobs/") + kJob;

INSTANTIATE_TEST_SUITE_P(
    Requests, RouteTable,
    ::testing::Values(
        RouteCase{"GET", "/eSCL/ScannerCapabilities", 0, Route::kScannerCapabilities, ""},
        RouteCase{"GET", "/eSCL/ScannerStatus", 0, Route::kScannerStatus, ""},
        RouteCase{"POST", "/eSCL/ScanJobs", 0, Route::kCreateJob, ""},
        RouteCase{"DELETE", kJobPath, 0, Route::kCancelJob, ""},
        RouteCase{"GET", kJobPath + "/NextDocument", 0, Route::kNextDocument, ""},
        RouteCase{"GET", kJobPath + "/ScanImageInfo", 0, Route::kScanImageInfo, ""},
        RouteCase{"GET", "/eSCL/ScanJobs/0F8E1C2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B/NextDocument", 0, Route::kNextDocument,
                  ""},
        RouteCase{"DELETE", "/eSCL/ScanJobs/0f8E1c2A-3b4d-4E5F-8a9b-0C1D2E3F4A5B", 0, Route::kCancelJob, ""},
        // HEAD as GET, except where GET hands out a page.
        RouteCase{"HEAD", "/eSCL/ScannerCapabilities", 0, Route::kScannerCapabilities, ""},
        RouteCase{"HEAD", "/eSCL/ScannerStatus", 0, Route::kScannerStatus, ""},
        RouteCase{"HEAD", kJobPath + "/ScanImageInfo", 0, Route::kScanImageInfo, ""},
        RouteCase{"HEAD", "/eSCL/icon.png", 0, Route::kIcon, ""},
        // Known paths, other methods.
        RouteCase{"POST", "/eSCL/ScannerStatus", 405, Route::kScannerStatus, "GET, HEAD"},
        RouteCase{"GET", "/eSCL/ScanJobs", 405, Route::kScannerStatus, "POST"},
        RouteCase{"PUT", kJobPath, 405, Route::kScannerStatus, "DELETE"},
        RouteCase{"DELETE", kJobPath + "/NextDocument", 405, Route::kScannerStatus, "GET"},
        RouteCase{"HEAD", kJobPath + "/NextDocument", 405, Route::kScannerStatus, "GET"},
        // Unknown paths, whatever the method.
        RouteCase{"GET", "/", 404, Route::kScannerStatus, ""},
        RouteCase{"GET", "/eSCL", 404, Route::kScannerStatus, ""},
        RouteCase{"GET", "/eSCL/ScannerCapabilities/", 404, Route::kScannerStatus, ""},
        RouteCase{"GET", "/escl/ScannerCapabilities", 404, Route::kScannerStatus, ""},
        RouteCase{"GET", "/eSCL/../etc/passwd", 404, Route::kScannerStatus, ""},
        RouteCase{"DELETE", "/eSCL/ScanJobs/", 404, Route::kScannerStatus, ""},
        RouteCase{"DELETE", "/eSCL/ScanJobs/..%2F..%2Fetc", 404, Route::kScannerStatus, ""},
        RouteCase{"GET", kJobPath + "x/NextDocument", 404, Route::kScannerStatus, ""},
        RouteCase{"GET", kJobPath + "/NextDocument/extra", 404, Route::kScannerStatus, ""},
        RouteCase{"GET", "/eSCL/ScanJobs/0f8e1c2a-3b4d-4e5f-8a9b/0c1d2e3f4a5b/NextDocument", 404,
                  Route::kScannerStatus, ""}));

TEST(OutcomeTest, EveryOutcomeHasItsStatus) {
  const std::pair<Outcome, unsigned> cases[] = {
      {Outcome::kOk, 200},        {Outcome::kCreated, 201},    {Outcome::kMalformed, 400},
      {Outcome::kForbidden, 403}, {Outcome::kLengthRequired, 411},
      {Outcome::kUnknown, 404},   {Outcome::kWrongMethod, 405}, {Outcome::kNotOffered, 409},
      {Outcome::kTimedOut, 408},  {Outcome::kWrongType, 415},  {Outcome::kMisdirected, 421},
      {Outcome::kTooLarge, 413},  {Outcome::kFailed, 500},     {Outcome::kBusy, 503},
      {Outcome::kNotReady, 503}};
  for (const auto& [outcome, status] : cases) EXPECT_EQ(HttpStatus(outcome), status);
}

TEST(OutcomeTest, LibraryResultsMapToTheNearestOutcome) {
  const std::pair<KULONG, Outcome> cases[] = {
      {0, Outcome::kOk},
      {PDB_ERR_OUT_OF_RANGE, Outcome::kNotOffered},
      {PDB_ERR_ENUMERATION_INDEX, Outcome::kNotOffered},
      {IDB_ERR_BLOCKED, Outcome::kBusy},
      {IDB_ERR_XFER_GLOBAL_ALLOC, Outcome::kBusy},
      {PDB_ERR_LIST_ALLOC, Outcome::kBusy},
      {IDB_ERR_XFER_SAVE, Outcome::kFailed},
      {PDB_ERR_IPM_FILE, Outcome::kFailed},
      {IDB_ERR_NULL_ARGUMENT, Outcome::kFailed},
  };
  for (const auto& [code, outcome] : cases) EXPECT_EQ(OutcomeOfResult(code), outcome) << std::hex << code;
  // Every code of the table maps to an error outcome, never to success.
  for (const ResultCodeInfo& info : kResultCodes) EXPECT_NE(OutcomeOfResult(info.value), Outcome::kOk) << info.name;
}

}  // namespace
}  // namespace korval::escl
