// SPDX-License-Identifier: MIT
// The served scanner and its jobs in WS-Scan's terms, for the WSD service:
// its capabilities (eSCL's, in 1/300 inch) as WS-Scan's (1/1000 inch), a
// checked scan ticket as the job owner's settings, and the scanner's and a
// job's state and reasons from the same device condition the eSCL status
// shows. Plain values both ways; no request, no job is touched here.
#ifndef KORVAL_SERVER_WSD_TRANSLATION_H_
#define KORVAL_SERVER_WSD_TRANSLATION_H_

#include <cstdint>
#include <string>

#include "escl/documents.h"
#include "server/job_settings.h"
#include "server/job_table.h"
#include "server/scan_jobs.h"
#include "wsd/jobs.h"
#include "wsd/scan_ticket.h"
#include "wsd/scanner_elements.h"

namespace korval::server {

// The MIME type of a WS-Scan format name ("png" -> "image/png"); empty for
// a format the server does not deliver.
std::string MimeTypeOfWsdFormat(const std::string& format);

// A length in 1/300 inch as 1/1000 inch, rounded to the nearest unit, and
// back: a whole-area region a client sends back in 1/1000 inch comes back
// to the eSCL size it was made from.
std::uint32_t ThousandthsOfUnits(std::uint32_t units);
std::uint32_t UnitsOfThousandths(std::uint32_t thousandths);

wsd::ScannerCaps WsdCapsOf(const escl::DeviceCaps& caps);

// The job owner's settings for `asked` as CheckTicket resolved it (every
// value set). False with `*why` when the ticket asks for what one job
// cannot scan: a MediaBack whose settings differ from its MediaFront's.
bool SettingsOfTicket(const wsd::ScanTicket& asked, const wsd::ScanTicket& resolved, JobSettings* settings,
                      std::string* why);

// The scanner's state and reasons: Processing while a job runs or the
// device is busy, Stopped while a condition stops it (an open cover, a
// device gone), Idle otherwise, with the condition that stopped the last
// job (a jam) as its reason until the next job starts.
wsd::ScannerStatus WsdStatusOf(const ScannerView& view, const std::string& now);

// A job as WS-Scan shows it; `now` is the time of `job.age_seconds`' count
// (seconds since the epoch).
wsd::JobStatus WsdJobOf(const JobView& job, long long now);

// xs:dateTime of `seconds` since the epoch, in UTC.
std::string DateTimeOf(long long seconds);

}  // namespace korval::server

#endif  // KORVAL_SERVER_WSD_TRANSLATION_H_
