// SPDX-License-Identifier: MIT
/// @file
/// Value types of the parameter database's interface: the slot type code
/// PDB_TYPE and the rectangle record DrvRect.
///
/// Thread rule: plain values; no shared state.
#ifndef KORVAL_PARAM_TYPES_H_
#define KORVAL_PARAM_TYPES_H_

#include <cstdint>

/// The type of a parameter slot: an element code in the low byte, ORed with
/// at most one kind flag (none: a single value). 0 means no parameter.
enum PDB_TYPE : std::int32_t {
  PDB_NONE = 0,
  PDB_BOOL = 1,
  PDB_CHAR = 2,  ///< 8-bit signed character: char and signed char alike
  PDB_SHORT = 3,
  PDB_INT = 4,
  PDB_FLOAT = 5,
  PDB_UCHAR = 6,
  PDB_USHORT = 7,
  PDB_UINT = 8,
  PDB_DOUBLE = 9,
  PDB_WCHAR = 10,
  PDB_DRVRECT = 11,
  PDB_ARRAY = 0x100,
  PDB_RANGE = 0x200,
  PDB_ENUMERATION = 0x400,
};

/// A rectangle of four floats that a single-value parameter can hold. The
/// library copies it whole and never interprets its members.
struct DrvRect {
  float left;    ///< left edge, in the host's unit
  float top;     ///< top edge
  float right;   ///< right edge
  float bottom;  ///< bottom edge
};
static_assert(sizeof(DrvRect) == 16, "DrvRect is four 32-bit floats");

#endif  // KORVAL_PARAM_TYPES_H_
