// SPDX-License-Identifier: MIT
// Checks of an XML request body's form that pugixml, a non-validating
// reader, leaves to its caller: UTF-8 bytes, entity references, and a safe
// way to quote pieces of a hostile document in an error text.
#ifndef KORVAL_ESCL_XML_FORM_H_
#define KORVAL_ESCL_XML_FORM_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace korval::escl {

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool IsUtf8(std::string_view bytes);

// True when every '&' in `text` (character data or an attribute value as it
// stands in the document, before references are replaced) starts one of
// XML's five predefined entity references or a character reference to a
// character XML allows.
bool HasOnlyKnownReferences(std::string_view text);

// `text` cut to `max` bytes, every byte outside printable ASCII replaced by
// '?', and "..." appended when it was cut: safe to put in a reply.
std::string Printable(std::string_view text, std::size_t max = 40);

}  // namespace korval::escl

#endif  // KORVAL_ESCL_XML_FORM_H_
