// SPDX-License-Identifier: MIT
// What a request came to, and the HTTP status each outcome is answered with.
// The library's result codes meet the protocol here and nowhere else.
#ifndef KORVAL_ESCL_HTTP_STATUS_H_
#define KORVAL_ESCL_HTTP_STATUS_H_

#include <korval/types.h>

namespace korval::escl {

enum class Outcome {
  kOk,              // 200
  kCreated,         // 201: a job was started
  kMalformed,       // 400: the request's document cannot be read
  kForbidden,       // 403: the client's address may not use the scanner
  kUnknown,         // 404: no such path, job, or page
  kWrongMethod,     // 405
  kTimedOut,        // 408: the request did not arrive within its deadline
  kLengthRequired,  // 411: a body without Content-Length (chunked)
  kNotOffered,      // 409: well-formed settings the device does not offer
  kTooLarge,        // 413: the body exceeds its limit
  kWrongType,       // 415: a body that is not of the resource's media type
  kMisdirected,     // 421: a Host that is none of the server's names
  kFailed,          // 500: the scanner failed
  kBusy,            // 503: another job runs, or resources are short
  kNotReady,        // 503 with Retry-After: the next page is not scanned yet
};

unsigned HttpStatus(Outcome outcome);

// A library result code as the request's outcome: 0 is kOk; a value that the
// parameter database refuses is kNotOffered; a shortage of memory or a block
// by another module's cancel is kBusy (the client may try again); file and
// every other failure is kFailed.
Outcome OutcomeOfResult(KULONG code);

}  // namespace korval::escl

#endif  // KORVAL_ESCL_HTTP_STATUS_H_
