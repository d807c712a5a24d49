// SPDX-License-Identifier: MIT
// korval serve's control endpoint, beside the eSCL paths on the same
// listener: a person or a test changes the simulated device's condition in
// the middle of a client's job. GET gives the condition; POST takes one
// command as its whole body (at most kMaxControlBytes):
//   cover-open | cover-close          the cover stays open until closed
//   jam | double-feed | device-gone | cancel
//                                     fires on the running scan at once
//   busy DURATION                     refuse new jobs (5s, 1500ms, 2m, 3h, 1d)
//   refill N                          load the feeder with N sheets (idle only)
// Nothing else is taken: an unknown command is 400, one that does not fit
// the moment (a jam with no scan running, a refill while scanning) 409.
#ifndef KORVAL_SERVER_CONTROL_ENDPOINT_H_
#define KORVAL_SERVER_CONTROL_ENDPOINT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "escl/http_status.h"
#include "sim/session.h"

namespace korval::server {

constexpr const char* kControlPath = "/korval/control";

// Whether `path` changes or reads a device's condition and so answers only
// the clients the control endpoint answers: kControlPath, and a scanner's
// scenario paths on the front of several (/korval/scanners/NAME/...).
bool IsControlPath(std::string_view path);
constexpr std::size_t kMaxControlBytes = 64;

struct ControlAnswer {
  escl::Outcome outcome;
  std::string text;
};

// Answers one request to kControlPath on `session`'s device.
ControlAnswer HandleControl(const std::string& method, const std::string& body, bool body_too_large,
                            sim::Session* session);

}  // namespace korval::server

#endif  // KORVAL_SERVER_CONTROL_ENDPOINT_H_
