// SPDX-License-Identifier: MIT
/// @file
/// Basic types of the exported interface.
///
/// The original interface used the 32-bit Windows `unsigned long` for result
/// codes and byte counts. On Linux x86-64 `unsigned long` is 64 bits, so the
/// exported signatures use KULONG, which is exactly 32 bits.
#ifndef KORVAL_TYPES_H_
#define KORVAL_TYPES_H_

#include <cstdint>

/// A result code (0 = success, see result_codes.h) or a 32-bit size or count.
typedef std::uint32_t KULONG;

#endif  // KORVAL_TYPES_H_
