// SPDX-License-Identifier: MIT
#include "util/result_text.h"

#include <cstdio>

#include <korval/result_codes.h>

namespace korval::util {

// The number is formatted before the lookup, so a code that FindResultCode does not know still
// gives a message with its hex value, such as 0x1F.
std::string DescribeResult(KULONG code) {
  char number[16];
  std::snprintf(number, sizeof number, "0x%X", code);
  if (code == 0) return std::string("success (0x0)");
  const ResultCodeInfo* info = FindResultCode(code);
  if (info == nullptr) return std::string("unknown result code (") + number + ")";
  return std::string(info->name) + " (" + number + "): " + info->meaning;
}

}  // namespace korval::util
