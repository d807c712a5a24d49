// SPDX-License-Identifier: MIT
// Why a file could not be written, in words: from the system's error where
// there is one (the library leaves it in errno), otherwise from what the
// tool can check itself.
#ifndef KORVAL_TOOLS_KORVAL_FILE_DIAGNOSIS_H_
#define KORVAL_TOOLS_KORVAL_FILE_DIAGNOSIS_H_

#include <string>

namespace korval::tool {

// The cause of a failed write of `path`. With `error_number` (an errno
// value, 0 when unknown) the cause starts from it; otherwise it is found
// by checking the name's encoding, the folder's existence, what is under
// the name already, the folder's writability, the free space and the file
// size limit. Returns text such
// as "the folder scans does not exist" or "No space left on device".
std::string DiagnoseWriteFailure(const std::string& path, int error_number);

// The folder a file is written in: its path up to the last '/', "." for a
// bare name, "/" for a file at the top.
std::string FolderOf(const std::string& path);

// Empty when a file can be made in `folder` (tried with a probe file that
// is removed again), otherwise "cannot write into the folder DIR: CAUSE"
// in plain words, so that a scan is refused before its first page.
std::string CheckFolderWritable(const std::string& folder);

// "cannot create the folder DIR: REASON" for a folder that could not be
// made, or an empty text when `path` is (or has become) a folder.
std::string MakeFolder(const std::string& path);

}  // namespace korval::tool

#endif  // KORVAL_TOOLS_KORVAL_FILE_DIAGNOSIS_H_
