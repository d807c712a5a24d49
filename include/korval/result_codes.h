// SPDX-License-Identifier: MIT
/// @file
/// Result codes returned by every operation that can fail. 0 is success.
///
/// A code is laid out as: bits 19..16 side (7 image side, 8 parameter side),
/// bits 15..8 category (0x98 memory or system resource, 0xCA argument or
/// state, 0xFC file), bits 7..0 detail. The values are part of the exported
/// interface and never change.
///
/// KORVAL_RESULT_CODES is the one list of every code with its name and a
/// one-line meaning; the constants below and the name/meaning lookup
/// (korval::kResultCodes, korval::FindResultCode()) are generated from it,
/// so they cannot drift apart.
#ifndef KORVAL_RESULT_CODES_H_
#define KORVAL_RESULT_CODES_H_

#include <korval/types.h>

/// The table of every result code: X(name, value, meaning) per code.
#define KORVAL_RESULT_CODES(X)                                                                                 \
  X(IDB_ERR_DIB_LINE_ALLOC, 0x79800, "line buffer for a DIB hand-out could not be allocated")                  \
  X(IDB_ERR_CORE_ALLOC, 0x79801, "core image buffer could not be allocated")                                   \
  X(IDB_ERR_RING_ALLOC, 0x79802, "ring buffer storage could not be allocated")                                 \
  X(IDB_ERR_STAT_ALLOC, 0x79803, "statistics block could not be allocated, or a value has the wrong size")     \
  X(IDB_ERR_XFER_STORAGE, 0x79804, "transfer image object or its storage could not be created")               \
  X(IDB_ERR_XFER_GLOBAL_ALLOC, 0x79805, "transfer image memory block could not be allocated")                 \
  X(IDB_ERR_SCAN_STAT_KIND, 0x7CA01, "unknown scan statistic kind")                                            \
  X(IDB_ERR_CORE_TIMEOUT, 0x7CA03, "core image bytes were not written within the read bound")                 \
  X(IDB_ERR_RING_WRITE_TIMEOUT, 0x7CA04, "no room in the ring within its time-out")                           \
  X(IDB_ERR_RING_READ_TIMEOUT, 0x7CA05, "too few bytes in the ring within its time-out")                      \
  X(IDB_ERR_NULL_ARGUMENT, 0x7CA06, "a required pointer argument is null")                                    \
  X(IDB_ERR_CORE_RANGE, 0x7CA07, "core image access does not fit the buffer")                                 \
  X(IDB_ERR_RING_SIZE, 0x7CA08, "ring request exceeds its capacity, or the data ended short")                 \
  X(IDB_ERR_IMAGE_STAT_ARG, 0x7CA09, "bad image statistics argument")                                         \
  X(IDB_ERR_SCAN_STAT_ARG, 0x7CA0A, "scan statistics size does not match its kind")                           \
  X(IDB_ERR_XFER_MAP, 0x7CA0B, "a line of the transfer image could not be addressed")                         \
  X(IDB_ERR_NO_IMAGE, 0x7CA0F, "no such image, or the image is not in the state needed")                      \
  X(IDB_ERR_THREAD_WAIT_TIMEOUT, 0x7CA13, "a worker thread flag was still raised when the wait ran out")      \
  X(IDB_ERR_IMAGE_BUSY, 0x7CA14, "the place to be filled is taken")                                           \
  X(IDB_ERR_XFER_PROPERTY_ARG, 0x7CA15, "null output pointer for transfer image properties")                  \
  X(IDB_ERR_ALLOC_ZERO_SIZE, 0x7CA18, "width, height or resolution of a new scan image is zero")              \
  X(IDB_ERR_ALLOC_BITS, 0x7CA19, "bits per sample of a new scan image is not 1, 8 or 16")                     \
  X(IDB_ERR_ALLOC_SAMPLES, 0x7CA1A, "samples per pixel of a new scan image is not 1 or 3")                    \
  X(IDB_ERR_ALLOC_ORIENTATION, 0x7CA1B, "orientation code of a new scan image is above 7")                    \
  X(IDB_ERR_CROP_INDEX, 0x7CA1D, "crop frame index outside the list, or the list is full")                    \
  X(IDB_ERR_BLOCKED, 0x7CA63, "blocked by cancel, a stored error, or a terminate or abort flag")              \
  X(IDB_ERR_BAD_SELECTOR, 0x7CA64, "an argument that selects a member names none")                            \
  X(IDB_ERR_PAPER_JAM, 0x7CA70, "the scanner reported a paper jam in its feeder")                          \
  X(IDB_ERR_DOUBLE_FEED, 0x7CA71, "the scanner's feeder picked more than one sheet at once")                  \
  X(IDB_ERR_COVER_OPEN, 0x7CA72, "the scanner's cover or feeder hatch is open")                               \
  X(IDB_ERR_DEVICE_BUSY, 0x7CA73, "the scanner refuses new jobs for now (busy with another user)")            \
  X(IDB_ERR_DEVICE_GONE, 0x7CA74, "the scanner stopped answering, as if unplugged")                           \
  X(IDB_ERR_CORE_SAVE, 0x7FC01, "core image could not be saved")                                              \
  X(IDB_ERR_CORE_LOAD, 0x7FC02, "core image file could not be read")                                          \
  X(IDB_ERR_CORE_FILE_MISSING, 0x7FC03, "core image file does not exist")                                     \
  X(IDB_ERR_XFER_SAVE, 0x7FC04, "transfer image could not be saved to a file")                                \
  X(PDB_ERR_CURRENT_BUFFER_SMALL, 0x89801, "caller's buffer is shorter than the current list")                \
  X(PDB_ERR_DEFAULT_BUFFER_SMALL, 0x89802, "caller's buffer is shorter than the default list")                \
  X(PDB_ERR_CURRENT_ALLOC, 0x89803, "memory for a new current list could not be allocated")                   \
  X(PDB_ERR_DEFAULT_ALLOC, 0x89804, "memory for a new default list could not be allocated")                   \
  X(PDB_ERR_RESET_ALLOC, 0x89805, "memory for resetting the current list could not be allocated")             \
  X(PDB_ERR_LIST_ALLOC, 0x89806, "parameter slot list could not be allocated")                                \
  X(PDB_ERR_DATA_ALLOC, 0x89807, "single-value parameter object could not be created")                        \
  X(PDB_ERR_RANGE_ALLOC, 0x89808, "range parameter object could not be created")                              \
  X(PDB_ERR_ARRAY_ALLOC, 0x89809, "array parameter object could not be created")                              \
  X(PDB_ERR_ENUMERATION_ALLOC, 0x8980A, "enumeration parameter object could not be created")                  \
  X(PDB_ERR_ENUMERATION_BUFFER_SMALL, 0x8980B, "caller's buffer is shorter than the enumeration list")         \
  X(PDB_ERR_IPM_UINT_LIST_ALLOC, 0x8980C, "memory for an IPM unsigned-integer list could not be allocated")    \
  X(PDB_ERR_IPM_FLOAT_LIST_ALLOC, 0x8980D, "memory for an IPM float list could not be allocated")              \
  X(PDB_ERR_NO_PARAMETER, 0x8CA01, "no such parameter or value")                                              \
  X(PDB_ERR_TYPE_MISMATCH, 0x8CA02, "the slot holds another parameter type")                                  \
  X(PDB_ERR_NULL_ARGUMENT, 0x8CA03, "a required pointer is null, or a buffer is too short for the lists")     \
  X(PDB_ERR_NOT_DEFINED, 0x8CA04, "slot list not allocated, or the parameter is not defined")                 \
  X(PDB_ERR_COPY, 0x8CA05, "a list copy failed, or a device specification key was not stored")               \
  X(PDB_ERR_OUT_OF_RANGE, 0x8CA07, "value outside the range or enumeration, or index outside the list")       \
  X(PDB_ERR_ENUMERATION_INDEX, 0x8CA08, "enumeration index outside its list, or null output")                 \
  X(PDB_ERR_RANGE_EXPAND, 0x8CA64, "reading a range's current or default value failed while expanding it")    \
  X(PDB_ERR_IPM_FILE, 0x8FC01, "device specification file could not be found, read or prepared")

/// Defines the constant of one table entry.
#define KORVAL_DEFINE_RESULT_CONSTANT(name, value, meaning) constexpr KULONG name = value;
/// @{
/// A result code of the table KORVAL_RESULT_CODES, whose entry gives its
/// value and meaning (`korval codes` lists them all).
KORVAL_RESULT_CODES(KORVAL_DEFINE_RESULT_CONSTANT)
/// @}
#undef KORVAL_DEFINE_RESULT_CONSTANT

namespace korval {

/// One entry of the result code table.
struct ResultCodeInfo {
  KULONG value;         ///< the code
  const char* name;     ///< its constant's name, e.g. "IDB_ERR_BLOCKED"
  const char* meaning;  ///< one line saying what it means
};

/// Builds the ResultCodeInfo of one table entry.
#define KORVAL_RESULT_CODE_ENTRY(name, value, meaning) {value, #name, meaning},
/// Every result code with its name and meaning, in the table's order.
inline constexpr ResultCodeInfo kResultCodes[] = {KORVAL_RESULT_CODES(KORVAL_RESULT_CODE_ENTRY)};
#undef KORVAL_RESULT_CODE_ENTRY

/// Memory or system resource: the category byte of such codes.
constexpr KULONG kResultCategoryResource = 0x98;
/// Argument or state: the category byte of such codes.
constexpr KULONG kResultCategoryArgument = 0xCA;
/// File: the category byte of such codes.
constexpr KULONG kResultCategoryFile = 0xFC;

/// The category byte (bits 15..8) of a nonzero result code: one of the
/// kResultCategory constants for every code of the table.
inline constexpr KULONG ResultCategory(KULONG code) { return (code >> 8) & 0xFF; }

/// The table entry for `code`, or nullptr when the code is not in the table
/// (0, success, is not an entry).
inline const ResultCodeInfo* FindResultCode(KULONG code) {
  for (const ResultCodeInfo& info : kResultCodes) {
    if (info.value == code) return &info;
  }
  return nullptr;
}

}  // namespace korval

#endif  // KORVAL_RESULT_CODES_H_
