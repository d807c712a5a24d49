// SPDX-License-Identifier: MIT
// The job operations of WS-Scan: reading the job a request names (JobId,
// JobToken) and the answers to CreateScanJob, ValidateScanTicket,
// GetJobElements, GetActiveJobs, GetJobHistory and CancelJob. The job
// table itself belongs to the server; these take plain values.
#ifndef KORVAL_WSD_JOBS_H_
#define KORVAL_WSD_JOBS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "wsd/qnames.h"
#include "wsd/scan_ticket.h"
#include "wsd/soap.h"

namespace korval::wsd {

enum class JobState { kPending, kProcessing, kStarted, kCompleted, kAborted, kCanceled };
const char* JobStateName(JobState state);

struct JobStatus {
  std::uint32_t id = 0;
  JobState state = JobState::kPending;
  // WS-Scan's JobStateReason values (JobScanning, JobCanceledAtDevice,
  // JobCompletedWithErrors, ...); empty: "None".
  std::vector<std::string> reasons;
  std::uint32_t scans_completed = 0;
  std::string created_time;    // xs:dateTime; none when empty
  std::string completed_time;  // none when empty
  std::string name;
  std::string user;
};

// The job a RetrieveImage, CancelJob or GetJobElements names. JobId is a
// positive number; JobToken (when `need_token`) a short non-empty token.
struct JobRef {
  std::uint32_t id = 0;
  std::string token;
};
bool ReadJobRef(const pugi::xml_node& request, bool need_token, JobRef* job, Fault* fault);

// The size of the image a side gives.
struct ImageInfo {
  std::uint32_t pixels_per_line = 0;
  std::uint32_t lines = 0;
  std::uint32_t bytes_per_line = 0;
};

// `resolved` is CheckTicket's ticket; `back` only for a duplex job.
std::string CreateScanJobResponse(const JobRef& job, const ScanTicket& resolved, const ImageInfo& front,
                                  const std::optional<ImageInfo>& back, const std::string& message_id,
                                  const std::string& relates_to);
std::string ValidateScanTicketResponse(const std::optional<ScanTicket>& resolved, const std::string& message_id,
                                       const std::string& relates_to);
// Answers wscn:JobStatus, wscn:ScanTicket (when the job's is given) and
// wscn:Documents (empty: the images are fetched by RetrieveImage); other
// names are Valid="false".
std::string GetJobElementsResponse(const JobStatus& job, const std::optional<ScanTicket>& ticket,
                                   const std::vector<QName>& requested, const std::string& message_id,
                                   const std::string& relates_to);
std::string GetActiveJobsResponse(const std::vector<JobStatus>& jobs, const std::string& message_id,
                                  const std::string& relates_to);
std::string GetJobHistoryResponse(const std::vector<JobStatus>& jobs, const std::string& message_id,
                                  const std::string& relates_to);
std::string CancelJobResponse(const std::string& message_id, const std::string& relates_to);

}  // namespace korval::wsd

#endif  // KORVAL_WSD_JOBS_H_
