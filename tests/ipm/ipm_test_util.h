// SPDX-License-Identifier: MIT
// Helpers for the device specification tests: stored files and slot reads.
#ifndef KORVAL_TESTS_IPM_IPM_TEST_UTIL_H_
#define KORVAL_TESTS_IPM_IPM_TEST_UTIL_H_

#include <string>
#include <vector>

#include <korval/param_db.h>
#include <korval/result_codes.h>

#include "support/temp_dir.h"

namespace korval::ipm::testing {

// The stored (complemented) form of an INI text, or the text of a stored form.
inline std::string Complement(std::string bytes) {
  for (char& c : bytes) c = static_cast<char>(~static_cast<unsigned char>(c));
  return bytes;
}

// Writes `text` in its stored form to `path`.
inline bool WriteStored(const std::string& path, const std::string& text) {
  return korval::testing::WriteFileBytes(path, Complement(text));
}

// Parameter 55 := `path` as a wide string with its terminating zero.
inline KULONG SetAnchor(ParamDB& db, const std::string& path) {
  std::wstring wide = korval::testing::Wide(path);
  return db.SetParam(55, wide.c_str(), static_cast<int>(wide.size() + 1));
}

// The current list of a slot; empty when it cannot be read.
template <typename T>
std::vector<T> CurrentList(ParamDB& db, unsigned short id) {
  std::vector<T> values(1024);
  int count = 0;
  if (db.GetParam(id, values.data(), static_cast<int>(values.size()), &count) != 0) return {};
  values.resize(static_cast<std::size_t>(count));
  return values;
}

// The default list of an array slot, through the capability interface.
template <typename T>
std::vector<T> DefaultList(ParamDB& db, unsigned short id) {
  std::vector<T> values(1024);
  int count = 0;
  if (db.GetDefaultCapability(id, values.data(), static_cast<int>(values.size()), &count) != 0) return {};
  values.resize(static_cast<std::size_t>(count));
  return values;
}

}  // namespace korval::ipm::testing

#endif  // KORVAL_TESTS_IPM_IPM_TEST_UTIL_H_
