// SPDX-License-Identifier: MIT
// The DNS-SD TXT record of the _uscan._tcp service: the keys eSCL clients
// read before they ask for the capabilities.
#ifndef KORVAL_ESCL_TXT_RECORD_H_
#define KORVAL_ESCL_TXT_RECORD_H_

#include <string>
#include <vector>

#include "escl/documents.h"

namespace korval::escl {

// "key=value" strings in a fixed order: txtvers, vers, rs, ty, pdl, cs, is,
// UUID, then adminurl when the device has a web page. Each is at most 255 bytes, as DNS-SD allows; the model name is
// shortened (at a UTF-8 character boundary) if it would be longer.
std::vector<std::string> BuildTxtRecord(const DeviceCaps& caps);

}  // namespace korval::escl

#endif  // KORVAL_ESCL_TXT_RECORD_H_
