// SPDX-License-Identifier: MIT
// The eSCL route table: which method and path reach which handler. Anything
// else is 404 (unknown path) or 405 (known path, other method).
#ifndef KORVAL_ESCL_ROUTES_H_
#define KORVAL_ESCL_ROUTES_H_

#include <string>
#include <string_view>

namespace korval::escl {

enum class Route {
  kScannerCapabilities,  // GET    /eSCL/ScannerCapabilities
  kScannerStatus,        // GET    /eSCL/ScannerStatus
  kCreateJob,            // POST   /eSCL/ScanJobs
  kCancelJob,            // DELETE /eSCL/ScanJobs/<uuid>
  kNextDocument,         // GET    /eSCL/ScanJobs/<uuid>/NextDocument
  kScanImageInfo,        // GET    /eSCL/ScanJobs/<uuid>/ScanImageInfo
  kIcon,                 // GET    /eSCL/icon.png (the TXT record's representation)
};

struct RouteMatch {
  // 0 when a route matched, otherwise 404 or 405.
  unsigned status = 404;
  Route route = Route::kScannerCapabilities;
  // The job's uuid for the job routes.
  std::string job;
  // For 405: the methods the path accepts, for the Allow header.
  std::string allow;
};

// The base path every route lives under.
inline constexpr std::string_view kBasePath = "/eSCL";

// Matches a request's method and path (without query). A job segment must
// look like a uuid (hex digits in either case and hyphens, 36 characters;
// `job` has it in lower case); anything else is an unknown path. HEAD
// matches every GET route but NextDocument, whose GET hands out a page.
RouteMatch MatchRoute(std::string_view method, std::string_view path);

}  // namespace korval::escl

#endif  // KORVAL_ESCL_ROUTES_H_
