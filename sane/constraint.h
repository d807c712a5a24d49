// SPDX-License-Identifier: MIT
// A new option value checked against its descriptor's constraint, the way
// SANE front ends expect: a range takes its nearest end for a value outside
// it and rounds to its quantisation; a word list takes its nearest entry,
// also for a value beyond its smallest or largest; a string list takes a case-insensitive
// unique prefix of one entry. Whatever is rounded is reported as
// SANE_INFO_INEXACT.
#ifndef KORVAL_SANE_CONSTRAINT_H_
#define KORVAL_SANE_CONSTRAINT_H_

#include <string>

#include <sane/sane.h>

namespace korval::sane {

// Checks (and may round) one word value; SANE_STATUS_INVAL when refused.
SANE_Status ConstrainWord(const SANE_Option_Descriptor& option, SANE_Word* value, SANE_Int* info);

// Checks `text` against a string list; on success `*chosen` is the list's
// own spelling.
SANE_Status ConstrainString(const SANE_Option_Descriptor& option, const char* text, std::string* chosen,
                            SANE_Int* info);

}  // namespace korval::sane

#endif  // KORVAL_SANE_CONSTRAINT_H_
