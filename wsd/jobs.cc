// SPDX-License-Identifier: MIT
#include "wsd/jobs.h"

#include "wsd/limits.h"
#include "wsd/namespaces.h"
#include "wsd/scanner_elements.h"

namespace korval::wsd {

namespace {

std::string Action(const char* name) { return std::string(kScanNamespace) + "/" + name; }

void AppendReasons(pugi::xml_node parent, const JobStatus& job) {
  pugi::xml_node reasons = parent.append_child("wscn:JobStateReasons");
  if (job.reasons.empty()) AddText(reasons, "wscn:JobStateReason", "None");
  for (const std::string& reason : job.reasons) AddText(reasons, "wscn:JobStateReason", reason);
}

void AppendStatus(pugi::xml_node parent, const JobStatus& job) {
  pugi::xml_node status = parent.append_child("wscn:JobStatus");
  AddNumber(status, "wscn:JobId", job.id);
  AddText(status, "wscn:JobState", JobStateName(job.state));
  AppendReasons(status, job);
  AddNumber(status, "wscn:ScansCompleted", job.scans_completed);
  if (!job.created_time.empty()) AddText(status, "wscn:JobCreatedTime", job.created_time);
  if (!job.completed_time.empty()) AddText(status, "wscn:JobCompletedTime", job.completed_time);
}

void AppendSummary(pugi::xml_node parent, const JobStatus& job) {
  pugi::xml_node summary = parent.append_child("wscn:JobSummary");
  AddNumber(summary, "wscn:JobId", job.id);
  AddText(summary, "wscn:JobName", job.name);
  AddText(summary, "wscn:JobOriginatingUserName", job.user);
  AddText(summary, "wscn:JobState", JobStateName(job.state));
  AppendReasons(summary, job);
  AddNumber(summary, "wscn:ScansCompleted", job.scans_completed);
}

void AppendImageInfo(pugi::xml_node parent, const char* name, const ImageInfo& info) {
  pugi::xml_node node = parent.append_child(name);
  AddNumber(node, "wscn:PixelsPerLine", info.pixels_per_line);
  AddNumber(node, "wscn:NumberOfLines", info.lines);
  AddNumber(node, "wscn:BytesPerLine", info.bytes_per_line);
}

void AppendTicket(pugi::xml_node parent, const ScanTicket& ticket) {
  pugi::xml_node node = parent.append_child("wscn:ScanTicket");
  pugi::xml_node job = node.append_child("wscn:JobDescription");
  AddText(job, "wscn:JobName", "Scan");
  AddText(job, "wscn:JobOriginatingUserName", "");
  AppendDocumentParameters(node, ticket);
}

std::string JobList(const char* response, const char* list, const std::vector<JobStatus>& jobs,
                    const std::string& message_id, const std::string& relates_to) {
  Message message(Action(response), message_id, relates_to);
  pugi::xml_node node = message.body().append_child(("wscn:" + std::string(response)).c_str()).append_child(list);
  for (const JobStatus& job : jobs) AppendSummary(node, job);
  return message.Text();
}

bool OneChild(const pugi::xml_node& parent, const char* local, pugi::xml_node* out, Fault* fault) {
  *out = pugi::xml_node();
  for (pugi::xml_node child : parent.children()) {
    if (!Is(child, kScanNamespace, local)) continue;
    if (*out) {
      *fault = faults::InvalidArgs(std::string("the request has more than one ") + local);
      return false;
    }
    *out = child;
  }
  if (!*out) {
    *fault = faults::InvalidArgs(std::string("the request has no ") + local);
    return false;
  }
  for (pugi::xml_node child : out->children()) {
    if (child.type() == pugi::node_element) {
      *fault = faults::InvalidArgs(std::string(local) + " holds an element");
      return false;
    }
  }
  return true;
}

}  // namespace

const char* JobStateName(JobState state) {
  switch (state) {
    case JobState::kPending: return "Pending";
    case JobState::kProcessing: return "Processing";
    case JobState::kStarted: return "Started";
    case JobState::kCompleted: return "Completed";
    case JobState::kAborted: return "Aborted";
    case JobState::kCanceled: return "Canceled";
  }
  return "Pending";
}

bool ReadJobRef(const pugi::xml_node& request, bool need_token, JobRef* job, Fault* fault) {
  pugi::xml_node id;
  if (!OneChild(request, "JobId", &id, fault)) return false;
  const std::string digits = Trimmed(id.text().get());
  if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos ||
      std::stoul(digits) == 0) {
    // A number that cannot be a job's names no job.
    *fault = faults::JobIdNotFound();
    return false;
  }
  JobRef read;
  read.id = static_cast<std::uint32_t>(std::stoul(digits));
  if (need_token) {
    pugi::xml_node token;
    if (!OneChild(request, "JobToken", &token, fault)) return false;
    read.token = Trimmed(token.text().get());
    if (read.token.empty() || read.token.size() > kMaxTokenBytes) {
      *fault = faults::InvalidJobToken();
      return false;
    }
  }
  *job = std::move(read);
  return true;
}

std::string CreateScanJobResponse(const JobRef& job, const ScanTicket& resolved, const ImageInfo& front,
                                  const std::optional<ImageInfo>& back, const std::string& message_id,
                                  const std::string& relates_to) {
  Message message(Action("CreateScanJobResponse"), message_id, relates_to);
  pugi::xml_node response = message.body().append_child("wscn:CreateScanJobResponse");
  AddNumber(response, "wscn:JobId", job.id);
  AddText(response, "wscn:JobToken", job.token);
  pugi::xml_node images = response.append_child("wscn:ImageInformation");
  AppendImageInfo(images, "wscn:MediaFrontImageInfo", front);
  if (back) AppendImageInfo(images, "wscn:MediaBackImageInfo", *back);
  AppendDocumentParameters(response, resolved, "wscn:DocumentFinalParameters");
  return message.Text();
}

std::string ValidateScanTicketResponse(const std::optional<ScanTicket>& resolved, const std::string& message_id,
                                       const std::string& relates_to) {
  Message message(Action("ValidateScanTicketResponse"), message_id, relates_to);
  pugi::xml_node info =
      message.body().append_child("wscn:ValidateScanTicketResponse").append_child("wscn:ValidationInfo");
  AddText(info, "wscn:ValidTicket", resolved ? "true" : "false");
  if (resolved) AppendDocumentParameters(info, *resolved, "wscn:DocumentFinalParameters");
  return message.Text();
}

std::string GetJobElementsResponse(const JobStatus& job, const std::optional<ScanTicket>& ticket,
                                   const std::vector<QName>& requested, const std::string& message_id,
                                   const std::string& relates_to) {
  Message message(Action("GetJobElementsResponse"), message_id, relates_to);
  pugi::xml_node elements = message.body().append_child("wscn:GetJobElementsResponse").append_child("wscn:JobElements");
  for (const QName& name : requested) {
    pugi::xml_node data = elements.append_child("wscn:ElementData");
    const bool scan = name.ns == kScanNamespace;
    data.append_attribute("Name") = (scan ? "wscn:" + name.local : name.local).c_str();
    bool valid = scan;
    if (scan && name.local == "JobStatus") {
      AppendStatus(data, job);
    } else if (scan && name.local == "ScanTicket" && ticket) {
      AppendTicket(data, *ticket);
    } else if (scan && name.local == "Documents") {
      data.append_child("wscn:Documents");
    } else {
      valid = false;
    }
    data.append_attribute("Valid") = valid ? "true" : "false";
  }
  return message.Text();
}

std::string GetActiveJobsResponse(const std::vector<JobStatus>& jobs, const std::string& message_id,
                                  const std::string& relates_to) {
  return JobList("GetActiveJobsResponse", "wscn:ActiveJobs", jobs, message_id, relates_to);
}

std::string GetJobHistoryResponse(const std::vector<JobStatus>& jobs, const std::string& message_id,
                                  const std::string& relates_to) {
  return JobList("GetJobHistoryResponse", "wscn:JobHistory", jobs, message_id, relates_to);
}

std::string CancelJobResponse(const std::string& message_id, const std::string& relates_to) {
  Message message(Action("CancelJobResponse"), message_id, relates_to);
  message.body().append_child("wscn:CancelJobResponse");
  return message.Text();
}

}  // namespace korval::wsd
