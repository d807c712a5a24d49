// SPDX-License-Identifier: MIT
// Which operation a read envelope asks for: the scan service's operations
// and WS-Transfer's Get. The action must be one the service offers
// (else wsa:ActionNotSupported), and the Body must hold the request
// element that action names (else wscn:InvalidArgs), so that a handler
// never meets a body it was not written for.
#ifndef KORVAL_WSD_OPERATIONS_H_
#define KORVAL_WSD_OPERATIONS_H_

#include <optional>

#include "wsd/soap.h"

namespace korval::wsd {

// The one path on a scanner's listener that every operation of the scan
// service and the device's Get are POSTed to.
inline constexpr const char* kServicePath = "/wsd";

enum class Operation {
  kGetScannerElements,
  kValidateScanTicket,
  kCreateScanJob,
  kRetrieveImage,
  kCancelJob,
  kGetJobElements,
  kGetActiveJobs,
  kGetJobHistory,
  kTransferGet,
};

// The operation's name ("CreateScanJob", "Get").
const char* OperationName(Operation operation);

std::optional<Operation> OperationOf(const Envelope& envelope, Fault* fault);

}  // namespace korval::wsd

#endif  // KORVAL_WSD_OPERATIONS_H_
