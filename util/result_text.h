// SPDX-License-Identifier: MIT
// Result codes in words, for messages.
#ifndef KORVAL_UTIL_RESULT_TEXT_H_
#define KORVAL_UTIL_RESULT_TEXT_H_

#include <string>

#include <korval/types.h>

namespace korval::util {

// "NAME (0x7CA63): meaning" for a result code.
std::string DescribeResult(KULONG code);

}  // namespace korval::util

#endif  // KORVAL_UTIL_RESULT_TEXT_H_
