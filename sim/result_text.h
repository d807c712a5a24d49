// SPDX-License-Identifier: MIT
// Result codes in words, for messages.
#ifndef KORVAL_SIM_RESULT_TEXT_H_
#define KORVAL_SIM_RESULT_TEXT_H_

#include <string>

#include <korval/types.h>

namespace korval::sim {

// "NAME (0x7CA63): meaning" for a result code.
std::string DescribeResult(KULONG code);

}  // namespace korval::sim

#endif  // KORVAL_SIM_RESULT_TEXT_H_
