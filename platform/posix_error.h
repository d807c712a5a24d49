// SPDX-License-Identifier: MIT
// The one place where errno values become FileStatus.
#ifndef KORVAL_PLATFORM_POSIX_ERROR_H_
#define KORVAL_PLATFORM_POSIX_ERROR_H_

#include "platform/env.h"

namespace korval::platform {

FileStatus FileStatusFromErrno(int error_number);

}  // namespace korval::platform

#endif  // KORVAL_PLATFORM_POSIX_ERROR_H_
