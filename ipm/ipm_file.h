// SPDX-License-Identifier: MIT
// Locating and reading a device specification (IPM) file.
//
// The file lies in the folder of the path held by parameter 55. Its stored
// bytes are descrambled in memory and parsed once; nothing is written to
// disk, so no copy of the text is ever left in a shared folder.
//
// Thread rule: any thread; nothing here is shared.
#ifndef KORVAL_IPM_IPM_FILE_H_
#define KORVAL_IPM_IPM_FILE_H_

#include <cstddef>
#include <string>

#include <korval/param_db.h>
#include <korval/types.h>

#include "platform/ini_reader.h"

namespace korval::ipm {

// The anchor path is read into this many wide characters, zero included;
// the joined path must fit the same buffer.
inline constexpr std::size_t kIpmPathChars = 260;

// Reads parameter 55 (a wide string) into `anchor` with one GetParam call,
// so the slot is checked and read under one hold of the lock. `*length`
// receives the characters before its first zero (or its whole count).
// Returns 0 or GetParam's code: PDB_ERR_NO_PARAMETER, PDB_ERR_NOT_DEFINED,
// PDB_ERR_TYPE_MISMATCH, PDB_ERR_CURRENT_BUFFER_SMALL (a path of more than
// 260 elements).
KULONG ReadIpmAnchor(ParamDB& db, wchar_t (&anchor)[kIpmPathChars], std::size_t* length);

// The stored file's path: the anchor up to its last '/' or '\', then '/'
// and `name`; an anchor without a separator is followed by `name`
// directly. Returns 0 with the UTF-8 path; PDB_ERR_NULL_ARGUMENT for a
// null name; PDB_ERR_IPM_FILE when the joined path has more than 259
// characters or is no valid path.
KULONG JoinIpmPath(const wchar_t* anchor, std::size_t length, const wchar_t* name, std::string* path);

// Reads the stored file at `path`, descrambles it and parses the text.
// Returns 0, or PDB_ERR_IPM_FILE when the file cannot be opened or read to
// its end, or memory runs out.
KULONG ReadIpmText(const std::string& path, platform::IniText* text);

}  // namespace korval::ipm

#endif  // KORVAL_IPM_IPM_FILE_H_
