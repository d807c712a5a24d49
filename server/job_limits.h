// SPDX-License-Identifier: MIT
// The limits of a served scanner's jobs, whatever protocol serves them.
#ifndef KORVAL_SERVER_JOB_LIMITS_H_
#define KORVAL_SERVER_JOB_LIMITS_H_

#include <cstddef>

namespace korval::server {

// Finished jobs kept for the status; the oldest is forgotten first.
constexpr std::size_t kMaxJobsKept = 16;
// A client that shows no sign of itself for this long lets its job go, so
// that a client that went away does not keep the scanner busy (`korval
// serve --job-timeout` changes it). Signs: a request for the job's next
// page after the previous one ended (or after the job was created), and
// a page's bytes taken.
constexpr unsigned kJobTimeoutSeconds = 30;
// A page whose bytes the client takes none of for half the job time-out
// ends its connection (and so its job): a client that stops reading lets
// the scanner go within the time-out of its last sign, 15 s by default.
constexpr unsigned StallSeconds(unsigned job_timeout) { return job_timeout / 2 > 0 ? job_timeout / 2 : 1; }

}  // namespace korval::server

#endif  // KORVAL_SERVER_JOB_LIMITS_H_
