// SPDX-License-Identifier: MIT
// The POSIX segment file behind Env::CreateSegmentFile.
#ifndef KORVAL_PLATFORM_SEGMENT_FILE_POSIX_H_
#define KORVAL_PLATFORM_SEGMENT_FILE_POSIX_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/env.h"

namespace korval::platform {

// See Env::CreateSegmentFile; the unpredictable part of the name comes from
// `env`->RandomBits().
FileStatus CreatePosixSegmentFile(Env* env, const std::string& folder, const std::string& prefix,
                                  std::uint64_t size, std::unique_ptr<SegmentFile>* file);

}  // namespace korval::platform

#endif  // KORVAL_PLATFORM_SEGMENT_FILE_POSIX_H_
