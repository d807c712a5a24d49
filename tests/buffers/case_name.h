// SPDX-License-Identifier: MIT
// Names each instance of a parameterised test after its case's `name`.
#ifndef KORVAL_TESTS_BUFFERS_CASE_NAME_H_
#define KORVAL_TESTS_BUFFERS_CASE_NAME_H_

#include <gtest/gtest.h>

#include <string>

namespace korval::testing {

struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& instance) const {
    return instance.param.name;
  }
};

}  // namespace korval::testing

#endif  // KORVAL_TESTS_BUFFERS_CASE_NAME_H_
