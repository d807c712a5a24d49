// SPDX-License-Identifier: MIT
/// @file
/// ParamDB: the typed parameter store that the driver's modules share
/// through g_ParamDB.
///
/// A table of slots indexed by a 16-bit parameter ID. A slot is empty or
/// holds one value object of a fixed PDB_TYPE: a single value, a range, an
/// array or an enumeration of one element type, each with a current and a
/// default value. The first operation that fills a slot fixes its type until
/// the table is cleared; an operation for another type is refused with
/// PDB_ERR_TYPE_MISMATCH. Every operation returns 0 or a result code from
/// result_codes.h and never throws. A refused operation changes nothing,
/// except that a slot object created by the call stays in its slot, and a
/// definition that sets a current list before its default list keeps the
/// new current list when the default list is refused.
///
/// Thread rule: any thread may call any operation. One reader/writer lock
/// guards the table and every slot object; each operation takes it once,
/// shared when it only reads and exclusive when it changes anything, and
/// holds it from its check to its last access, so reads run in parallel and
/// every call sees whole values. Initialize and SetListSize clear the table
/// and build the new one in one exclusive hold.
#ifndef KORVAL_PARAM_DB_H_
#define KORVAL_PARAM_DB_H_

#include <korval/shared_section.h>
#include <korval/export.h>
#include <korval/param_types.h>
#include <korval/types.h>

namespace korval {
class ParamBASE;
struct ParamDBAccess;
}  // namespace korval

/// The typed parameter store that the driver's modules share through
/// g_ParamDB: slots indexed by a 16-bit parameter ID, each empty or holding
/// one value of a fixed PDB_TYPE (a single value, a range, an array or an
/// enumeration, with a current and a default value).
///
/// Every member may be called from any thread, under the one reader/writer
/// lock of the file's thread rule (SetParametersFromIPM() takes it for each
/// store, not for the whole load), so no member waits for another thread
/// beyond that lock, and no failure is stored anywhere: each call only
/// returns its result code. Counts of lists (`count`,
/// `capacity`) are in elements, not bytes.
class KORVAL_API ParamDB {
 public:
  /// No table until Initialize or SetListSize.
  ParamDB();
  /// Deletes every slot object.
  ~ParamDB();
  ParamDB(const ParamDB&) = delete;
  ParamDB& operator=(const ParamDB&) = delete;

  // --- The slot table -------------------------------------------------------
  /// Clears the table and creates 145 empty slots (IDs 0 to 144): 0, or
  /// PDB_ERR_LIST_ALLOC with no table. Clearing and building are one
  /// exclusive hold of the lock: a concurrent caller sees the old table or
  /// the new one.
  KULONG Initialize();
  /// Clears the table and creates `size` empty slots: 0; PDB_ERR_NO_PARAMETER
  /// for 0 (no table); PDB_ERR_LIST_ALLOC with no table. One exclusive
  /// hold of the lock, as Initialize().
  KULONG SetListSize(KULONG size);
  /// Deletes every slot object and the table.
  void ClearList();
  /// Does nothing; returns 0.
  KULONG Free();
  /// The type of the slot; PDB_NONE for an empty slot, an ID beyond the
  /// table or no table.
  PDB_TYPE GetType(unsigned short id);

  // --- Plain parameters -----------------------------------------------------
  /// @{
  /// Read the current value or list of a slot of exactly the overload's type
  /// (a single value or an array; ranges and enumerations are refused).
  /// Lists: `capacity` and `*count` count elements; a buffer shorter than the
  /// list gives PDB_ERR_CURRENT_BUFFER_SMALL with the needed count written.
  /// Codes: PDB_ERR_NO_PARAMETER (ID beyond the table), PDB_ERR_NOT_DEFINED
  /// (empty slot), PDB_ERR_TYPE_MISMATCH, PDB_ERR_NULL_ARGUMENT,
  /// PDB_ERR_CURRENT_BUFFER_SMALL, PDB_ERR_COPY.
  KULONG GetParam(unsigned short id, int* value);
  KULONG GetParam(unsigned short id, unsigned int* value);
  KULONG GetParam(unsigned short id, float* value);
  KULONG GetParam(unsigned short id, int* values, int capacity, int* count);
  KULONG GetParam(unsigned short id, unsigned int* values, int capacity, int* count);
  KULONG GetParam(unsigned short id, float* values, int capacity, int* count);
  KULONG GetParam(unsigned short id, wchar_t* text, int capacity, int* count);
  KULONG GetParam(unsigned short id, char* text, int capacity, int* count);
  /// @}

  /// @{
  /// Set the current value or list; an empty slot gets a new single value or
  /// array whose default is this first value. Strings are stored as exactly
  /// `count` elements (a terminating zero only if counted). Codes:
  /// PDB_ERR_NO_PARAMETER, PDB_ERR_TYPE_MISMATCH, PDB_ERR_DATA_ALLOC,
  /// PDB_ERR_ARRAY_ALLOC, PDB_ERR_CURRENT_ALLOC, PDB_ERR_DEFAULT_ALLOC,
  /// PDB_ERR_COPY (null list with a positive count).
  KULONG SetParam(unsigned short id, int value);
  KULONG SetParam(unsigned short id, unsigned int value);
  KULONG SetParam(unsigned short id, float value);
  KULONG SetParam(unsigned short id, int const* values, int count);
  KULONG SetParam(unsigned short id, unsigned int const* values, int count);
  KULONG SetParam(unsigned short id, float const* values, int count);
  KULONG SetParam(unsigned short id, wchar_t const* text, int count);
  KULONG SetParam(unsigned short id, char const* text, int count);
  /// @}

  // --- Capability definition and query --------------------------------------
  // `has_default` true: the default is defined too. False: only the current
  // value is written; a slot created by the call takes the value as its
  // default. 8-bit values are written as signed char and read as char; both
  // meet the same slots.

  /// @{
  /// Single values. DrvRect records are passed by pointer; a record that
  /// would be read and is null gives PDB_ERR_NULL_ARGUMENT before anything
  /// changes. Codes: PDB_ERR_NO_PARAMETER, PDB_ERR_TYPE_MISMATCH,
  /// PDB_ERR_DATA_ALLOC.
  KULONG SetCapabilityData(unsigned short id, bool value, bool has_default, bool default_value);
  KULONG SetCapabilityData(unsigned short id, signed char value, bool has_default, signed char default_value);
  KULONG SetCapabilityData(unsigned short id, unsigned char value, bool has_default, unsigned char default_value);
  KULONG SetCapabilityData(unsigned short id, short value, bool has_default, short default_value);
  KULONG SetCapabilityData(unsigned short id, unsigned short value, bool has_default, unsigned short default_value);
  KULONG SetCapabilityData(unsigned short id, int value, bool has_default, int default_value);
  KULONG SetCapabilityData(unsigned short id, unsigned int value, bool has_default, unsigned int default_value);
  KULONG SetCapabilityData(unsigned short id, float value, bool has_default, float default_value);
  KULONG SetCapabilityData(unsigned short id, double value, bool has_default, double default_value);
  KULONG SetCapabilityData(unsigned short id, DrvRect const* value, bool has_default, DrvRect const* default_value);
  /// @}

  /// @{
  /// Reads the current value, and with `has_default` the default too (the
  /// default pointer may be null otherwise). Only single-value slots answer.
  /// Codes: PDB_ERR_NO_PARAMETER, PDB_ERR_NOT_DEFINED, PDB_ERR_TYPE_MISMATCH,
  /// PDB_ERR_NULL_ARGUMENT.
  KULONG GetCapabilityData(unsigned short id, bool* value, bool has_default, bool* default_value);
  KULONG GetCapabilityData(unsigned short id, char* value, bool has_default, char* default_value);
  KULONG GetCapabilityData(unsigned short id, unsigned char* value, bool has_default, unsigned char* default_value);
  KULONG GetCapabilityData(unsigned short id, short* value, bool has_default, short* default_value);
  KULONG GetCapabilityData(unsigned short id, unsigned short* value, bool has_default, unsigned short* default_value);
  KULONG GetCapabilityData(unsigned short id, int* value, bool has_default, int* default_value);
  KULONG GetCapabilityData(unsigned short id, unsigned int* value, bool has_default, unsigned int* default_value);
  KULONG GetCapabilityData(unsigned short id, float* value, bool has_default, float* default_value);
  KULONG GetCapabilityData(unsigned short id, double* value, bool has_default, double* default_value);
  KULONG GetCapabilityData(unsigned short id, DrvRect* value, bool has_default, DrvRect* default_value);
  /// @}

  /// @{
  /// Ranges. `has_default` true defines the whole range (created if the slot
  /// is empty); minimum <= current, default <= maximum or
  /// PDB_ERR_OUT_OF_RANGE. False sets only the current value of an existing
  /// range, within its bounds; on an empty slot PDB_ERR_NO_PARAMETER. Codes
  /// also: PDB_ERR_TYPE_MISMATCH, PDB_ERR_RANGE_ALLOC.
  KULONG SetCapabilityRange(unsigned short id, signed char current, bool has_default, signed char default_value,
                            signed char minimum, signed char maximum, signed char step);
  KULONG SetCapabilityRange(unsigned short id, unsigned char current, bool has_default, unsigned char default_value,
                            unsigned char minimum, unsigned char maximum, unsigned char step);
  KULONG SetCapabilityRange(unsigned short id, short current, bool has_default, short default_value, short minimum,
                            short maximum, short step);
  KULONG SetCapabilityRange(unsigned short id, unsigned short current, bool has_default, unsigned short default_value,
                            unsigned short minimum, unsigned short maximum, unsigned short step);
  KULONG SetCapabilityRange(unsigned short id, int current, bool has_default, int default_value, int minimum,
                            int maximum, int step);
  KULONG SetCapabilityRange(unsigned short id, unsigned int current, bool has_default, unsigned int default_value,
                            unsigned int minimum, unsigned int maximum, unsigned int step);
  KULONG SetCapabilityRange(unsigned short id, float current, bool has_default, float default_value, float minimum,
                            float maximum, float step);
  KULONG SetCapabilityRange(unsigned short id, double current, bool has_default, double default_value, double minimum,
                            double maximum, double step);
  /// @}

  /// @{
  /// Reads a range: with `has_default` all five values (all pointers
  /// required, else PDB_ERR_NULL_ARGUMENT and nothing written), otherwise
  /// only the current value. Codes: PDB_ERR_NO_PARAMETER, PDB_ERR_NOT_DEFINED,
  /// PDB_ERR_TYPE_MISMATCH, PDB_ERR_NULL_ARGUMENT.
  KULONG GetCapabilityRange(unsigned short id, unsigned char* current, bool has_default, unsigned char* default_value,
                            unsigned char* minimum, unsigned char* maximum, unsigned char* step);
  KULONG GetCapabilityRange(unsigned short id, unsigned short* current, bool has_default, unsigned short* default_value,
                            unsigned short* minimum, unsigned short* maximum, unsigned short* step);
  KULONG GetCapabilityRange(unsigned short id, unsigned int* current, bool has_default, unsigned int* default_value,
                            unsigned int* minimum, unsigned int* maximum, unsigned int* step);
  KULONG GetCapabilityRange(unsigned short id, float* current, bool has_default, float* default_value, float* minimum,
                            float* maximum, float* step);
  KULONG GetCapabilityRange(unsigned short id, double* current, bool has_default, double* default_value,
                            double* minimum, double* maximum, double* step);
  /// @}

  /// @{
  /// Arrays: replaces the current list, and with `has_default` the default
  /// list too; a slot created by the call takes the current list as default
  /// when `has_default` is false. A failed list keeps its old contents.
  /// Codes: PDB_ERR_NO_PARAMETER, PDB_ERR_TYPE_MISMATCH, PDB_ERR_ARRAY_ALLOC,
  /// PDB_ERR_CURRENT_ALLOC, PDB_ERR_DEFAULT_ALLOC, PDB_ERR_COPY.
  KULONG SetCapabilityArray(unsigned short id, bool const* values, int count, bool has_default,
                            bool const* default_values, int default_count);
  KULONG SetCapabilityArray(unsigned short id, signed char const* values, int count, bool has_default,
                            signed char const* default_values, int default_count);
  KULONG SetCapabilityArray(unsigned short id, unsigned char const* values, int count, bool has_default,
                            unsigned char const* default_values, int default_count);
  KULONG SetCapabilityArray(unsigned short id, short const* values, int count, bool has_default,
                            short const* default_values, int default_count);
  KULONG SetCapabilityArray(unsigned short id, unsigned short const* values, int count, bool has_default,
                            unsigned short const* default_values, int default_count);
  KULONG SetCapabilityArray(unsigned short id, int const* values, int count, bool has_default,
                            int const* default_values, int default_count);
  KULONG SetCapabilityArray(unsigned short id, unsigned int const* values, int count, bool has_default,
                            unsigned int const* default_values, int default_count);
  KULONG SetCapabilityArray(unsigned short id, float const* values, int count, bool has_default,
                            float const* default_values, int default_count);
  KULONG SetCapabilityArray(unsigned short id, double const* values, int count, bool has_default,
                            double const* default_values, int default_count);
  KULONG SetCapabilityArray(unsigned short id, wchar_t const* values, int count, bool has_default,
                            wchar_t const* default_values, int default_count);
  /// @}

  /// @{
  /// Reads the current list, and with `has_default` the default list too.
  /// Codes: PDB_ERR_NO_PARAMETER, PDB_ERR_NOT_DEFINED, PDB_ERR_TYPE_MISMATCH,
  /// PDB_ERR_NULL_ARGUMENT, PDB_ERR_CURRENT_BUFFER_SMALL or
  /// PDB_ERR_DEFAULT_BUFFER_SMALL (needed count written), PDB_ERR_COPY.
  KULONG GetCapabilityArray(unsigned short id, bool* values, int capacity, int* count, bool has_default,
                            bool* default_values, int default_capacity, int* default_count);
  KULONG GetCapabilityArray(unsigned short id, char* values, int capacity, int* count, bool has_default,
                            char* default_values, int default_capacity, int* default_count);
  KULONG GetCapabilityArray(unsigned short id, unsigned char* values, int capacity, int* count, bool has_default,
                            unsigned char* default_values, int default_capacity, int* default_count);
  KULONG GetCapabilityArray(unsigned short id, short* values, int capacity, int* count, bool has_default,
                            short* default_values, int default_capacity, int* default_count);
  KULONG GetCapabilityArray(unsigned short id, unsigned short* values, int capacity, int* count, bool has_default,
                            unsigned short* default_values, int default_capacity, int* default_count);
  KULONG GetCapabilityArray(unsigned short id, int* values, int capacity, int* count, bool has_default,
                            int* default_values, int default_capacity, int* default_count);
  KULONG GetCapabilityArray(unsigned short id, unsigned int* values, int capacity, int* count, bool has_default,
                            unsigned int* default_values, int default_capacity, int* default_count);
  KULONG GetCapabilityArray(unsigned short id, float* values, int capacity, int* count, bool has_default,
                            float* default_values, int default_capacity, int* default_count);
  KULONG GetCapabilityArray(unsigned short id, double* values, int capacity, int* count, bool has_default,
                            double* default_values, int default_capacity, int* default_count);
  KULONG GetCapabilityArray(unsigned short id, wchar_t* values, int capacity, int* count, bool has_default,
                            wchar_t* default_values, int default_capacity, int* default_count);
  /// @}

  /// @{
  /// Enumerations: redefines both lists and both indices at once. An empty
  /// slot is filled only with `has_default` true (else PDB_ERR_NO_PARAMETER).
  /// An index outside its new list gives PDB_ERR_OUT_OF_RANGE and changes
  /// nothing. Codes also: PDB_ERR_TYPE_MISMATCH, PDB_ERR_ENUMERATION_ALLOC,
  /// PDB_ERR_NULL_ARGUMENT (null list), PDB_ERR_CURRENT_ALLOC,
  /// PDB_ERR_DEFAULT_ALLOC.
  KULONG SetCapabilityEnumeration(unsigned short id, int current_index, bool has_default, bool const* values, int count,
                                  int default_index, bool const* default_values, int default_count);
  KULONG SetCapabilityEnumeration(unsigned short id, int current_index, bool has_default, signed char const* values,
                                  int count, int default_index, signed char const* default_values, int default_count);
  KULONG SetCapabilityEnumeration(unsigned short id, int current_index, bool has_default, unsigned char const* values,
                                  int count, int default_index, unsigned char const* default_values, int default_count);
  KULONG SetCapabilityEnumeration(unsigned short id, int current_index, bool has_default, short const* values,
                                  int count, int default_index, short const* default_values, int default_count);
  KULONG SetCapabilityEnumeration(unsigned short id, int current_index, bool has_default, unsigned short const* values,
                                  int count, int default_index, unsigned short const* default_values,
                                  int default_count);
  KULONG SetCapabilityEnumeration(unsigned short id, int current_index, bool has_default, int const* values, int count,
                                  int default_index, int const* default_values, int default_count);
  KULONG SetCapabilityEnumeration(unsigned short id, int current_index, bool has_default, unsigned int const* values,
                                  int count, int default_index, unsigned int const* default_values, int default_count);
  KULONG SetCapabilityEnumeration(unsigned short id, int current_index, bool has_default, float const* values,
                                  int count, int default_index, float const* default_values, int default_count);
  KULONG SetCapabilityEnumeration(unsigned short id, int current_index, bool has_default, double const* values,
                                  int count, int default_index, double const* default_values, int default_count);
  /// @}

  /// @{
  /// Reads both lists, both counts and both indices of an enumeration, or
  /// the values that a range of the same element type admits (minimum to
  /// maximum by step). Every pointer is required; `has_default` has no
  /// effect. Codes: PDB_ERR_NO_PARAMETER, PDB_ERR_NOT_DEFINED,
  /// PDB_ERR_TYPE_MISMATCH, PDB_ERR_NULL_ARGUMENT (also: a range's values do
  /// not fit the buffers; no count written), PDB_ERR_ENUMERATION_BUFFER_SMALL
  /// (both counts written), PDB_ERR_RANGE_EXPAND (a range whose step is 0 or
  /// whose values cannot be counted in an int).
  KULONG GetCapabilityEnumeration(unsigned short id, int* current_index, bool has_default, bool* values, int capacity,
                                  int* count, int* default_index, bool* default_values, int default_capacity,
                                  int* default_count);
  KULONG GetCapabilityEnumeration(unsigned short id, int* current_index, bool has_default, unsigned char* values,
                                  int capacity, int* count, int* default_index, unsigned char* default_values,
                                  int default_capacity, int* default_count);
  KULONG GetCapabilityEnumeration(unsigned short id, int* current_index, bool has_default, unsigned short* values,
                                  int capacity, int* count, int* default_index, unsigned short* default_values,
                                  int default_capacity, int* default_count);
  KULONG GetCapabilityEnumeration(unsigned short id, int* current_index, bool has_default, unsigned int* values,
                                  int capacity, int* count, int* default_index, unsigned int* default_values,
                                  int default_capacity, int* default_count);
  KULONG GetCapabilityEnumeration(unsigned short id, int* current_index, bool has_default, float* values, int capacity,
                                  int* count, int* default_index, float* default_values, int default_capacity,
                                  int* default_count);
  KULONG GetCapabilityEnumeration(unsigned short id, int* current_index, bool has_default, double* values, int capacity,
                                  int* count, int* default_index, double* default_values, int default_capacity,
                                  int* default_count);
  /// @}

  // --- Current and default values of any kind -------------------------------
  /// @{
  /// A non-zero `capacity` with a `count` pointer reads an array slot's list;
  /// otherwise the current (default) value of a single value or range, or an
  /// enumeration's selected element. An int request also reads a short slot,
  /// sign-extended. The wchar_t overloads always read a wide-string array and
  /// need a capacity and a count pointer. Codes: PDB_ERR_NO_PARAMETER,
  /// PDB_ERR_NOT_DEFINED, PDB_ERR_TYPE_MISMATCH (also: a capacity for a
  /// non-array slot), PDB_ERR_NULL_ARGUMENT, PDB_ERR_ENUMERATION_INDEX,
  /// PDB_ERR_CURRENT_BUFFER_SMALL / PDB_ERR_DEFAULT_BUFFER_SMALL (needed count
  /// written), PDB_ERR_COPY.
  KULONG GetCurrentCapability(unsigned short id, bool* value, int capacity, int* count);
  KULONG GetCurrentCapability(unsigned short id, signed char* value, int capacity, int* count);
  KULONG GetCurrentCapability(unsigned short id, short* value, int capacity, int* count);
  KULONG GetCurrentCapability(unsigned short id, int* value, int capacity, int* count);
  KULONG GetCurrentCapability(unsigned short id, float* value, int capacity, int* count);
  KULONG GetCurrentCapability(unsigned short id, unsigned char* value, int capacity, int* count);
  KULONG GetCurrentCapability(unsigned short id, unsigned short* value, int capacity, int* count);
  KULONG GetCurrentCapability(unsigned short id, unsigned int* value, int capacity, int* count);
  KULONG GetCurrentCapability(unsigned short id, wchar_t* value, int capacity, int* count);
  /// @}

  /// @{
  /// As GetCurrentCapability(), for the default value or list: reads an
  /// array slot's default list, or the default value of a single value or
  /// range, or an enumeration's default element. Same codes.
  KULONG GetDefaultCapability(unsigned short id, bool* value, int capacity, int* count);
  KULONG GetDefaultCapability(unsigned short id, signed char* value, int capacity, int* count);
  KULONG GetDefaultCapability(unsigned short id, short* value, int capacity, int* count);
  KULONG GetDefaultCapability(unsigned short id, int* value, int capacity, int* count);
  KULONG GetDefaultCapability(unsigned short id, float* value, int capacity, int* count);
  KULONG GetDefaultCapability(unsigned short id, unsigned char* value, int capacity, int* count);
  KULONG GetDefaultCapability(unsigned short id, unsigned short* value, int capacity, int* count);
  KULONG GetDefaultCapability(unsigned short id, unsigned int* value, int capacity, int* count);
  KULONG GetDefaultCapability(unsigned short id, wchar_t* value, int capacity, int* count);
  /// @}

  /// @{
  /// Sets the current value of a single value, the current value of a range
  /// (within its bounds) or selects the first equal element of an
  /// enumeration; no widening. Codes: PDB_ERR_NO_PARAMETER,
  /// PDB_ERR_NOT_DEFINED, PDB_ERR_TYPE_MISMATCH (also an array slot),
  /// PDB_ERR_OUT_OF_RANGE (nothing changed).
  KULONG SetCurrentCapability(unsigned short id, bool value);
  KULONG SetCurrentCapability(unsigned short id, signed char value);
  KULONG SetCurrentCapability(unsigned short id, short value);
  KULONG SetCurrentCapability(unsigned short id, int value);
  KULONG SetCurrentCapability(unsigned short id, float value);
  KULONG SetCurrentCapability(unsigned short id, unsigned char value);
  KULONG SetCurrentCapability(unsigned short id, unsigned short value);
  KULONG SetCurrentCapability(unsigned short id, unsigned int value);
  /// @}

  /// @{
  /// Replaces the current list of an existing array; never creates a slot.
  /// Codes: PDB_ERR_NO_PARAMETER, PDB_ERR_TYPE_MISMATCH, PDB_ERR_NOT_DEFINED,
  /// PDB_ERR_NULL_ARGUMENT (count 0 or less), PDB_ERR_CURRENT_ALLOC,
  /// PDB_ERR_COPY; the old list stays on failure.
  KULONG SetCurrentCapability(unsigned short id, bool const* values, int count);
  KULONG SetCurrentCapability(unsigned short id, signed char const* values, int count);
  KULONG SetCurrentCapability(unsigned short id, short const* values, int count);
  KULONG SetCurrentCapability(unsigned short id, int const* values, int count);
  KULONG SetCurrentCapability(unsigned short id, float const* values, int count);
  KULONG SetCurrentCapability(unsigned short id, unsigned char const* values, int count);
  KULONG SetCurrentCapability(unsigned short id, unsigned short const* values, int count);
  KULONG SetCurrentCapability(unsigned short id, unsigned int const* values, int count);
  KULONG SetCurrentCapability(unsigned short id, wchar_t const* values, int count);
  /// @}

  /// Makes the current value the default: a single value takes its default;
  /// a range collapses to its default (minimum = maximum = current = default,
  /// step 1); an array copies its default list; an enumeration copies its
  /// default list and index. Codes: PDB_ERR_NO_PARAMETER (no such slot, empty
  /// slot, or an array without default list), PDB_ERR_RESET_ALLOC (the
  /// current list stays).
  KULONG ResetCapability(unsigned short id);

  // --- Device specification -------------------------------------------------
  /// Reads the device specification (IPM) file `name` from the folder of
  /// the path in parameter 55 (a wide string the host sets first, for
  /// example the path of any file beside the IPM file) into its fixed
  /// slots. Every key is read and every good value stored, whatever fails.
  /// The file is read and decoded in memory; the lock is held only while
  /// parameter 55 is read and for each store, so other threads may use the
  /// table meanwhile and see the slots fill one by one.
  /// @param name the file name relative to that folder.
  /// @return 0 when every key was stored; PDB_ERR_COPY when at least one
  ///         was not; parameter 55's codes (PDB_ERR_NO_PARAMETER,
  ///         PDB_ERR_NOT_DEFINED, PDB_ERR_TYPE_MISMATCH,
  ///         PDB_ERR_CURRENT_BUFFER_SMALL for a path of more than 260
  ///         characters); PDB_ERR_NULL_ARGUMENT for a null name;
  ///         PDB_ERR_IPM_FILE when the file cannot be found, read or
  ///         decoded, or the joined path is too long.
  /// @par errno
  /// After a failure, the operating system's error of the file operation
  /// that failed (ENOSPC for a full disk, EACCES, ENOENT, EISDIR, ...), or 0
  /// when none failed (a bad argument, a blocked database, a file that does not decode).
  KULONG SetParametersFromIPM(const wchar_t* name);

 private:
  friend struct korval::ParamDBAccess;

  // The four type checks; each takes the lock shared and returns 0 when
  // the access is allowed (the operations themselves check under their
  // own hold through ParamDBAccess::CheckLocked). An ID at or beyond the table size gives
  // PDB_ERR_NO_PARAMETER.
  // Reading whole values: the exact type, or a range read as an enumeration
  // of its element type; an empty slot gives PDB_ERR_NOT_DEFINED.
  KULONG CheckForGetParam(unsigned short id, PDB_TYPE type);
  // Defining or writing: an empty slot or the exact type.
  KULONG CheckForSetParam(unsigned short id, PDB_TYPE type);
  // Reading a current or default value: an array request needs the exact
  // array type; a plain request meets a single value, range or enumeration
  // of the same element code (PDB_INT also meets PDB_SHORT).
  KULONG CheckForGetCurrentParam(unsigned short id, PDB_TYPE type);
  // Writing a current value: as CheckForGetCurrentParam, without widening.
  KULONG CheckForSetCurrentParam(unsigned short id, PDB_TYPE type);

  // Parses one IPM value text and stores it in parameter `id` (low 16 bits).
  // May write zeros into `text`.
  KULONG SetIPMParam(int id, wchar_t* text);

  KULONG m_ListSize KORVAL_GUARDED_BY(m_Lock);
  korval::ParamBASE** m_SlotList KORVAL_GUARDED_BY(m_Lock);
  // Clears every slot and frees the table.
  void ClearListLocked() KORVAL_REQUIRES(m_Lock);

  CSharedSection m_Lock;
};

/// The one parameter database of the process; constructed after g_ImageDB
/// and destroyed before it.
extern KORVAL_API ParamDB g_ParamDB;

#endif  // KORVAL_PARAM_DB_H_
