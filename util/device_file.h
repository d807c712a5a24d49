// SPDX-License-Identifier: MIT
// What a file named as a device specification (IPM) file is, before the
// library loads it: the one place where every front end (korval scan,
// korval serve, korval ipm, the SANE backend) finds the words for a file
// that is no device file.
#ifndef KORVAL_UTIL_DEVICE_FILE_H_
#define KORVAL_UTIL_DEVICE_FILE_H_

#include <string>

namespace korval::util {

// True when `bytes` read as text: UTF-16 with a byte-order mark, or
// well-formed UTF-8 (a byte-order mark allowed) without control characters
// other than white space.
bool LooksLikeText(const std::string& bytes);

// Why the file at `path` is no device file, as a sentence that names it:
// "PATH is a folder", "PATH is empty", "PATH is INI text that was never
// encoded; run 'korval ipm encode PATH OUT' first", "PATH is not a device
// file: it does not decode to text", "PATH is a device, FIFO or socket,
// not a file". Empty when it may be one, and when it cannot be looked at
// (missing, unreadable): the library's loader then says why, with the
// system's error.
std::string DeviceFileProblem(const std::string& path);

}  // namespace korval::util

#endif  // KORVAL_UTIL_DEVICE_FILE_H_
