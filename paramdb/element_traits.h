// SPDX-License-Identifier: MIT
// The one table of parameter element types: each type's element code and
// which slot classes exist for it. The value class templates check it, so a
// slot class outside the table does not compile.
//
// `char` and `signed char` share element code 2 and one stored type
// (signed char): the interface reads 8-bit values through char and writes
// them through signed char, and both must reach the same slot objects.
//
// Thread rule: compile-time constants only.
#ifndef KORVAL_PARAMDB_ELEMENT_TRAITS_H_
#define KORVAL_PARAMDB_ELEMENT_TRAITS_H_

#include <korval/param_types.h>

#include <type_traits>

namespace korval {

// Kind flags and masks of PDB_TYPE.
constexpr int kPdbKindMask = 0xFF00;
constexpr int kPdbElementMask = 0x00FF;

constexpr PDB_TYPE MakeType(int element_code, int kind) { return static_cast<PDB_TYPE>(element_code | kind); }
constexpr int KindOf(PDB_TYPE type) { return static_cast<int>(type) & kPdbKindMask; }
constexpr int ElementOf(PDB_TYPE type) { return static_cast<int>(type) & kPdbElementMask; }

template <typename T>
struct ElementTraits;  // no entry: no parameter of that type

template <PDB_TYPE Code, bool Data, bool Range, bool Array, bool Enumeration, typename Stored>
struct ElementEntry {
  static constexpr PDB_TYPE kCode = Code;
  static constexpr bool kHasData = Data;                // ParamData<T>
  static constexpr bool kHasRange = Range;              // ParamRange<T>
  static constexpr bool kHasArray = Array;              // ParamArray<T>
  static constexpr bool kHasEnumeration = Enumeration;  // ParamEnumeration<T>
  using StoredType = Stored;                            // the class instantiation that holds it
};

// clang-format off
//                                                code         data   range  array  enum
template <> struct ElementTraits<bool>           : ElementEntry<PDB_BOOL,    true,  false, true,  true,  bool> {};
template <> struct ElementTraits<signed char>    : ElementEntry<PDB_CHAR,    true,  true,  true,  true,  signed char> {};
template <> struct ElementTraits<char>           : ElementEntry<PDB_CHAR,    true,  true,  true,  true,  signed char> {};
template <> struct ElementTraits<short>          : ElementEntry<PDB_SHORT,   true,  true,  true,  true,  short> {};
template <> struct ElementTraits<int>            : ElementEntry<PDB_INT,     true,  true,  true,  true,  int> {};
template <> struct ElementTraits<float>          : ElementEntry<PDB_FLOAT,   true,  true,  true,  true,  float> {};
template <> struct ElementTraits<unsigned char>  : ElementEntry<PDB_UCHAR,   true,  true,  true,  true,  unsigned char> {};
template <> struct ElementTraits<unsigned short> : ElementEntry<PDB_USHORT,  true,  true,  true,  true,  unsigned short> {};
template <> struct ElementTraits<unsigned int>   : ElementEntry<PDB_UINT,    true,  true,  true,  true,  unsigned int> {};
template <> struct ElementTraits<double>         : ElementEntry<PDB_DOUBLE,  true,  true,  true,  true,  double> {};
template <> struct ElementTraits<wchar_t>        : ElementEntry<PDB_WCHAR,   false, false, true,  false, wchar_t> {};
template <> struct ElementTraits<DrvRect>        : ElementEntry<PDB_DRVRECT, true,  false, false, false, DrvRect> {};
// clang-format on

template <typename T>
using StoredElement = typename ElementTraits<T>::StoredType;

// The element pointer of the interface as the pointer of the stored type;
// only char differs from its stored type, and char and signed char may
// alias each other.
template <typename T>
StoredElement<T>* ToStored(T* pointer) {
  return reinterpret_cast<StoredElement<T>*>(pointer);
}
template <typename T>
const StoredElement<T>* ToStored(const T* pointer) {
  return reinterpret_cast<const StoredElement<T>*>(pointer);
}

}  // namespace korval

#endif  // KORVAL_PARAMDB_ELEMENT_TRAITS_H_
