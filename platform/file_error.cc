// SPDX-License-Identifier: MIT
#include "platform/file_error.h"

#include <cerrno>

namespace korval::platform {

namespace {
// Keeps one cause and one nesting depth per thread: 0 means nothing noted, and only the outermost
// scope clears the cause or copies it to errno.
thread_local int t_noted_cause = 0;
thread_local int t_scope_depth = 0;
}  // namespace

void NoteFileError(int error_number) {
  if (t_noted_cause == 0) t_noted_cause = error_number;
}

FileErrorScope::FileErrorScope() {
  if (t_scope_depth++ == 0) t_noted_cause = 0;
}

FileErrorScope::~FileErrorScope() {
  if (--t_scope_depth == 0) errno = t_noted_cause;
}

}  // namespace korval::platform
