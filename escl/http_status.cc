// SPDX-License-Identifier: MIT
#include "escl/http_status.h"

#include <korval/result_codes.h>

namespace korval::escl {

unsigned HttpStatus(Outcome outcome) {
  switch (outcome) {
    case Outcome::kOk: return 200;
    case Outcome::kCreated: return 201;
    case Outcome::kMalformed: return 400;
    case Outcome::kForbidden: return 403;
    case Outcome::kUnknown: return 404;
    case Outcome::kWrongMethod: return 405;
    case Outcome::kTimedOut: return 408;
    case Outcome::kLengthRequired: return 411;
    case Outcome::kNotOffered: return 409;
    case Outcome::kTooLarge: return 413;
    case Outcome::kWrongType: return 415;
    case Outcome::kMisdirected: return 421;
    case Outcome::kFailed: return 500;
    case Outcome::kBusy: return 503;
    case Outcome::kNotReady: return 503;
  }
  return 500;
}

Outcome OutcomeOfResult(KULONG code) {
  if (code == 0) return Outcome::kOk;
  switch (code) {
    case PDB_ERR_OUT_OF_RANGE:
    case PDB_ERR_ENUMERATION_INDEX:
    case PDB_ERR_NO_PARAMETER:
      return Outcome::kNotOffered;
    case IDB_ERR_BLOCKED:
    case IDB_ERR_IMAGE_BUSY:
    // The device takes jobs again once free or its cover is closed.
    case IDB_ERR_DEVICE_BUSY:
    case IDB_ERR_COVER_OPEN:
      return Outcome::kBusy;
    default:
      break;
  }
  // Memory and system resources are short for now.
  if (korval::ResultCategory(code) == korval::kResultCategoryResource) return Outcome::kBusy;
  return Outcome::kFailed;
}

}  // namespace korval::escl
