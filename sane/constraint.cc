// SPDX-License-Identifier: MIT
#include "sane/constraint.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace korval::sane {

namespace {

void MarkInexact(SANE_Int* info) {
  if (info != nullptr) *info |= SANE_INFO_INEXACT;
}

}  // namespace

SANE_Status ConstrainWord(const SANE_Option_Descriptor& option, SANE_Word* value, SANE_Int* info) {
  if (option.type == SANE_TYPE_BOOL) return *value == SANE_FALSE || *value == SANE_TRUE ? SANE_STATUS_GOOD : SANE_STATUS_INVAL;
  switch (option.constraint_type) {
    case SANE_CONSTRAINT_RANGE: {
      const SANE_Range& range = *option.constraint.range;
      // Outside the range: the nearest end, as SANE's own backends do.
      if (*value < range.min || *value > range.max) {
        *value = std::clamp(*value, range.min, range.max);
        MarkInexact(info);
      }
      if (range.quant > 0) {
        long long steps = (static_cast<long long>(*value) - range.min + range.quant / 2) / range.quant;
        long long rounded = range.min + steps * range.quant;
        if (rounded > range.max) rounded -= range.quant;
        if (rounded != *value) {
          *value = static_cast<SANE_Word>(rounded);
          MarkInexact(info);
        }
      }
      return SANE_STATUS_GOOD;
    }
    case SANE_CONSTRAINT_WORD_LIST: {
      const SANE_Word* list = option.constraint.word_list;
      SANE_Word count = list[0];
      if (count <= 0) return SANE_STATUS_INVAL;
      // Any value takes the nearest entry (the first of two as near), in
      // the list's span or outside it, as sanei_constrain_value does.
      SANE_Word nearest = list[1];
      for (SANE_Word i = 1; i <= count; ++i) {
        if (list[i] == *value) return SANE_STATUS_GOOD;
        if (std::llabs(static_cast<long long>(list[i]) - *value) < std::llabs(static_cast<long long>(nearest) - *value)) {
          nearest = list[i];
        }
      }
      *value = nearest;
      MarkInexact(info);
      return SANE_STATUS_GOOD;
    }
    default:
      return SANE_STATUS_GOOD;
  }
}

SANE_Status ConstrainString(const SANE_Option_Descriptor& option, const char* text, std::string* chosen,
                            SANE_Int* info) {
  if (option.constraint_type != SANE_CONSTRAINT_STRING_LIST) return SANE_STATUS_INVAL;
  const SANE_String_Const* list = option.constraint.string_list;
  std::size_t length = std::strlen(text);
  const char* match = nullptr;
  int prefix_matches = 0;
  for (int i = 0; list[i] != nullptr; ++i) {
    if (std::strcmp(list[i], text) == 0) {
      *chosen = list[i];
      return SANE_STATUS_GOOD;
    }
    if (length > 0 && strncasecmp(list[i], text, length) == 0) {
      // A whole name in other letter case wins over longer names it begins.
      if (std::strlen(list[i]) == length) {
        match = list[i];
        prefix_matches = 1;
        break;
      }
      match = list[i];
      ++prefix_matches;
    }
  }
  if (prefix_matches != 1) return SANE_STATUS_INVAL;
  *chosen = match;
  MarkInexact(info);
  return SANE_STATUS_GOOD;
}

}  // namespace korval::sane
