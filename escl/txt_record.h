// SPDX-License-Identifier: MIT
// The DNS-SD TXT record of the _uscan._tcp service: the keys eSCL clients
// read before they ask for the capabilities.
#ifndef KORVAL_ESCL_TXT_RECORD_H_
#define KORVAL_ESCL_TXT_RECORD_H_

#include <string>
#include <vector>

#include "escl/documents.h"

namespace korval::escl {

// What the record links to, as absolute URLs, and a note for users (where
// the scanner stands, for instance).
struct TxtLinks {
  std::string representation;  // the scanner's icon (PNG)
  std::string admin_url;       // the page that describes the scanner
  std::string note;
};

// "key=value" strings in a fixed order: txtvers, vers, rs, ty, pdl, cs, is,
// UUID, duplex, representation, adminurl, note. Each is at most 255 bytes,
// as DNS-SD allows; a longer value is shortened at a UTF-8 character
// boundary.
std::vector<std::string> BuildTxtRecord(const DeviceCaps& caps, const TxtLinks& links = TxtLinks());

}  // namespace korval::escl

#endif  // KORVAL_ESCL_TXT_RECORD_H_
