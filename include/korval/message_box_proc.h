// SPDX-License-Identifier: MIT
/// @file
/// The host's message-box callback: called with the result code of the first
/// failure stored in the image database (ImageDB::SetMessageBoxProc). Its
/// result is ignored.
///
/// It runs in the thread that stored the failure, with no lock of the
/// library held, so it may call back into the library.
#ifndef KORVAL_MESSAGE_BOX_PROC_H_
#define KORVAL_MESSAGE_BOX_PROC_H_

#include <korval/types.h>

/// The calling convention of the original platform; the one convention of
/// this platform needs no mark.
#define KORVAL_STDCALL

/// The callback's type: receives the stored result code; its result is
/// ignored. See the file description for the thread it runs in.
typedef int(KORVAL_STDCALL* IDB_MESSAGE_BOX_PROC)(KULONG code);

#endif  // KORVAL_MESSAGE_BOX_PROC_H_
