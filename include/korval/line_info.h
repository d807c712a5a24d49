// SPDX-License-Identifier: MIT
/// @file
/// PROCESS_LINE_INFO and PROGRESS_INFO: how far the processing stage and the
/// delivery stage have come with the current image. The library stores and
/// copies the numbers and gives them no meaning of its own.
///
/// Plain records; the library copies them under one hold of its line lock.
#ifndef KORVAL_LINE_INFO_H_
#define KORVAL_LINE_INFO_H_

#include <korval/types.h>

/// One stage's pair of numbers.
struct PROCESS_LINE_INFO {
  KULONG Value1;  ///< first number (for example lines done)
  KULONG Value2;  ///< second number (for example the page)
};
static_assert(sizeof(PROCESS_LINE_INFO) == 8, "PROCESS_LINE_INFO must keep its field sizes");

/// Both pairs at once. The processed pair comes second number first.
struct PROGRESS_INFO {
  KULONG ProcessedValue2;  ///< the processed pair's second number
  KULONG ProcessedValue1;  ///< the processed pair's first number
  KULONG XferValue1;       ///< the transferred pair's first number
  KULONG XferValue2;       ///< the transferred pair's second number
};
static_assert(sizeof(PROGRESS_INFO) == 16, "PROGRESS_INFO must keep its field sizes");

#endif  // KORVAL_LINE_INFO_H_
