// SPDX-License-Identifier: MIT
// Fuzzes ParamDB::SetParametersFromIPM on arbitrary stored bytes: the input
// is the IPM file as it lies on disk (complemented INI text). The load may
// store any subset of the keys, but must report 0 only when every key was
// stored, leave every slot it fills readable in the type its value asked
// for, and never touch a slot outside the key table. A second load of the
// same bytes over the first must give the same result.
#include <cstdint>
#include <vector>

#include <korval/param_db.h>
#include <korval/result_codes.h>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_env.h"
#include "ipm/ipm_key_table.h"

namespace {

using korval::fuzz::FuzzEnv;
using korval::fuzz::OneOf;

constexpr std::size_t kAllocationLimit = 64u << 20;
constexpr wchar_t kAnchor[] = L"/fuzz/device/driver.so";

bool IsKeySlot(unsigned short id) { return korval::ipm::FindIpmKeyById(id) != nullptr; }

// Reads the current value of a filled slot through the overload of its
// type; every type the loader creates must read back.
void ExpectReadable(ParamDB& db, unsigned short id) {
  const PDB_TYPE type = db.GetType(id);
  int count = 0;
  switch (static_cast<int>(type)) {
    case PDB_NONE:
      return;
    case PDB_UINT: {
      unsigned int value = 0;
      KORVAL_FUZZ_CHECK(db.GetParam(id, &value) == 0);
      return;
    }
    case PDB_FLOAT: {
      float value = 0;
      KORVAL_FUZZ_CHECK(db.GetParam(id, &value) == 0);
      return;
    }
    case PDB_UINT | PDB_ARRAY: {
      std::vector<unsigned int> values(256);
      KORVAL_FUZZ_CHECK(db.GetParam(id, values.data(), 256, &count) == 0 && count >= 1);
      return;
    }
    case PDB_FLOAT | PDB_ARRAY: {
      std::vector<float> values(256);
      KORVAL_FUZZ_CHECK(db.GetParam(id, values.data(), 256, &count) == 0 && count >= 1);
      return;
    }
    case PDB_WCHAR | PDB_ARRAY: {
      std::vector<wchar_t> values(257);
      KORVAL_FUZZ_CHECK(db.GetParam(id, values.data(), 257, &count) == 0);
      KORVAL_FUZZ_CHECK(count >= 1 && count <= 256 && values[count - 1] == L'\0');
      return;
    }
    case PDB_CHAR | PDB_ARRAY: {
      // 255 characters of at most 4 UTF-8 bytes each, and the zero.
      std::vector<char> values(1024);
      KORVAL_FUZZ_CHECK(db.GetParam(id, values.data(), 1024, &count) == 0);
      KORVAL_FUZZ_CHECK(count >= 1 && values[count - 1] == '\0');
      return;
    }
    default:
      KORVAL_FUZZ_CHECK(!"a slot type the loader never creates");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzEnv env(kAllocationLimit);
  korval::platform::ScopedEnv scoped(&env);
  env.PutFile("/fuzz/device/model.ipm", data, size);

  ParamDB db;
  KORVAL_FUZZ_CHECK(db.Initialize() == 0);
  KORVAL_FUZZ_CHECK(db.SetParam(55, kAnchor, static_cast<int>(sizeof kAnchor / sizeof kAnchor[0])) == 0);
  const KULONG first = db.SetParametersFromIPM(L"model.ipm");
  KORVAL_FUZZ_CHECK(OneOf(first, {0, PDB_ERR_COPY, PDB_ERR_IPM_FILE}));

  std::size_t filled = 0;
  for (unsigned short id = 0; id < 145; ++id) {
    if (id == 55) continue;
    if (db.GetType(id) == PDB_NONE) continue;
    KORVAL_FUZZ_CHECK(IsKeySlot(id));
    ExpectReadable(db, id);
    ++filled;
  }
  if (first == 0) KORVAL_FUZZ_CHECK(filled == korval::ipm::kIpmKeyCount);
  if (first == PDB_ERR_IPM_FILE) KORVAL_FUZZ_CHECK(filled == 0);

  // Loading the same file again meets slots of the types the first load
  // made, so every key that was stored is stored again.
  const KULONG second = db.SetParametersFromIPM(L"model.ipm");
  KORVAL_FUZZ_CHECK(second == first);
  // Nothing is written beside the file.
  KORVAL_FUZZ_CHECK(env.file_count() == 1);
  return 0;
}
