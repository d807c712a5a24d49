// SPDX-License-Identifier: MIT
// A fuzz target's own assertions: a broken promise of the library is a
// finding just like a sanitizer report, so it aborts with a message.
#ifndef KORVAL_FUZZ_FUZZ_CHECK_H_
#define KORVAL_FUZZ_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include <korval/types.h>

#define KORVAL_FUZZ_CHECK(condition)                                                        \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);   \
      std::abort();                                                                         \
    }                                                                                       \
  } while (0)

namespace korval::fuzz {

// Whether `code` is one of `allowed`.
inline bool OneOf(KULONG code, std::initializer_list<KULONG> allowed) {
  for (KULONG candidate : allowed) {
    if (code == candidate) return true;
  }
  return false;
}

}  // namespace korval::fuzz

#endif  // KORVAL_FUZZ_FUZZ_CHECK_H_
