// SPDX-License-Identifier: MIT
// The slot classes that exist, and no others (the element table refuses
// the rest at compile time).
#include "paramdb/param_array.h"
#include "paramdb/param_data.h"
#include "paramdb/param_enumeration.h"
#include "paramdb/param_range.h"

namespace korval {

// Generates the member code of the slot class templates once for each listed element type. For
// ParamData, the extern template declarations in param_data.h stop other sources from
// instantiating it implicitly, so both lists must change together: a type declared there but
// missing here can end as an unresolved symbol at link time.
template class ParamData<bool>;
template class ParamData<signed char>;
template class ParamData<unsigned char>;
template class ParamData<short>;
template class ParamData<unsigned short>;
template class ParamData<int>;
template class ParamData<unsigned int>;
template class ParamData<float>;
template class ParamData<double>;
template class ParamData<DrvRect>;

template class ParamRange<signed char>;
template class ParamRange<unsigned char>;
template class ParamRange<short>;
template class ParamRange<unsigned short>;
template class ParamRange<int>;
template class ParamRange<unsigned int>;
template class ParamRange<float>;
template class ParamRange<double>;

// wchar_t is instantiated only as an array element, so a slot holding wide characters is a
// ParamArray even for one character.
template class ParamArray<bool>;
template class ParamArray<signed char>;
template class ParamArray<unsigned char>;
template class ParamArray<short>;
template class ParamArray<unsigned short>;
template class ParamArray<int>;
template class ParamArray<unsigned int>;
template class ParamArray<float>;
template class ParamArray<double>;
template class ParamArray<wchar_t>;

// bool has an enumeration class but no range class.
template class ParamEnumeration<bool>;
template class ParamEnumeration<signed char>;
template class ParamEnumeration<unsigned char>;
template class ParamEnumeration<short>;
template class ParamEnumeration<unsigned short>;
template class ParamEnumeration<int>;
template class ParamEnumeration<unsigned int>;
template class ParamEnumeration<float>;
template class ParamEnumeration<double>;

}  // namespace korval
