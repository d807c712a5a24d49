// SPDX-License-Identifier: MIT
// ParamDB's device specification loader: reads the keys of an IPM file into
// their fixed parameter slots.
//
// The ParamDB lock is held only while parameter 55 is checked and read and
// for each single store; the file work runs without it, so loads on
// several threads proceed side by side.
#include <korval/param_db.h>
#include <korval/result_codes.h>

#include <string>

#include "ipm/ipm_file.h"
#include "ipm/ipm_key_table.h"
#include "ipm/ipm_key_text.h"
#include "ipm/ipm_value.h"
#include "platform/ini_reader.h"
#include "platform/file_error.h"

KULONG ParamDB::SetParametersFromIPM(const wchar_t* name) {
  korval::platform::FileErrorScope file_error;  // errno on return: the cause of a failure
  try {
    wchar_t anchor[korval::ipm::kIpmPathChars];
    std::size_t anchor_length = 0;
    KULONG result = korval::ipm::ReadIpmAnchor(*this, anchor, &anchor_length);
    if (result != 0) return result;
    std::string path;
    result = korval::ipm::JoinIpmPath(anchor, anchor_length, name, &path);
    if (result != 0) return result;
    korval::platform::IniText text;
    result = korval::ipm::ReadIpmText(path, &text);
    if (result != 0) return result;
    // Every key is read and every good value stored, whatever fails.
    bool all_stored = true;
    for (const korval::ipm::IpmKey& key : korval::ipm::kIpmKeys) {
      wchar_t value[korval::ipm::kIpmValueChars];
      korval::ipm::CopyIpmKeyText(text, key, value);
      if (SetIPMParam(key.id, value) != 0) all_stored = false;
    }
    return all_stored ? 0 : PDB_ERR_COPY;
  } catch (...) {
    // Nothing above is expected to throw; no exception leaves the library.
    return PDB_ERR_IPM_FILE;
  }
}

KULONG ParamDB::SetIPMParam(int id, wchar_t* text) {
  return korval::ipm::StoreIpmValue(*this, static_cast<unsigned short>(id & 0xFFFF), text);
}
