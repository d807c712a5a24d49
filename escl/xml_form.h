// SPDX-License-Identifier: MIT
// Checks of an XML request body's form that pugixml, a non-validating
// reader, leaves to its caller: UTF-8 bytes, entity references, and a safe
// way to quote pieces of a hostile document in an error text. Shared by the
// eSCL and the WS-Scan request readers.
#ifndef KORVAL_ESCL_XML_FORM_H_
#define KORVAL_ESCL_XML_FORM_H_

#include <cstddef>
#include <string>
#include <string_view>

#include <pugixml.hpp>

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

// Reads a request body as one XML document, strict about form: UTF-8 bytes
// (and a declared encoding of UTF-8, if any, in a declaration at the
// start), no NUL or other control character but white space, no document type
// declaration, references to XML's own entities only, nothing but white
// space outside the one root element. On success `*dom` holds the document
// and `*root` its root element; on failure `*error` says why.
bool LoadRequestXml(std::string_view document, pugi::xml_document* dom, pugi::xml_node* root, std::string* error);

}  // namespace korval::escl

#endif  // KORVAL_ESCL_XML_FORM_H_
