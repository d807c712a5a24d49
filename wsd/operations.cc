// SPDX-License-Identifier: MIT
#include "wsd/operations.h"

#include <string>

#include "wsd/namespaces.h"

namespace korval::wsd {

namespace {

constexpr Operation kScanOperations[] = {Operation::kGetScannerElements, Operation::kValidateScanTicket,
                                         Operation::kCreateScanJob,      Operation::kRetrieveImage,
                                         Operation::kCancelJob,          Operation::kGetJobElements,
                                         Operation::kGetActiveJobs,      Operation::kGetJobHistory};

}  // namespace

const char* OperationName(Operation operation) {
  switch (operation) {
    case Operation::kGetScannerElements: return "GetScannerElements";
    case Operation::kValidateScanTicket: return "ValidateScanTicket";
    case Operation::kCreateScanJob: return "CreateScanJob";
    case Operation::kRetrieveImage: return "RetrieveImage";
    case Operation::kCancelJob: return "CancelJob";
    case Operation::kGetJobElements: return "GetJobElements";
    case Operation::kGetActiveJobs: return "GetActiveJobs";
    case Operation::kGetJobHistory: return "GetJobHistory";
    case Operation::kTransferGet: return "Get";
  }
  return "?";
}

std::optional<Operation> OperationOf(const Envelope& envelope, Fault* fault) {
  const std::string& action = envelope.headers.action;
  if (action == kGetAction) {
    // WS-Transfer's Get has an empty Body.
    if (envelope.body) {
      *fault = faults::Malformed("a Get has an empty Body");
      return std::nullopt;
    }
    return Operation::kTransferGet;
  }
  for (Operation operation : kScanOperations) {
    const std::string name = OperationName(operation);
    if (action != std::string(kScanNamespace) + "/" + name) continue;
    if (!envelope.body || envelope.body_namespace != kScanNamespace || envelope.body_name != name + "Request") {
      *fault = faults::InvalidArgs("the Body of a " + name + " holds no wscn:" + name + "Request");
      return std::nullopt;
    }
    return operation;
  }
  *fault = faults::ActionNotSupported(action);
  return std::nullopt;
}

}  // namespace korval::wsd
