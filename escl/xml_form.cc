// SPDX-License-Identifier: MIT
#include "escl/xml_form.h"

#include <strings.h>

#include <cstdint>
#include <cstring>

namespace korval::escl {

namespace {

// Checks the bytes and references of XML text and makes pieces of it fit to quote. IsUtf8 decodes
// each sequence and tests the resulting code point. HasOnlyKnownReferences goes from '&' to '&'
// and hands whatever is not a predefined name to IsCharacterReference, which tests the decoded
// number with IsXmlChar.
bool IsXmlChar(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// A character reference's digits ("#123" or "#x7B" without '&' and ';').
bool IsCharacterReference(std::string_view body) {
  if (body.size() < 2 || body[0] != '#') return false;
  const bool hex = body[1] == 'x';
  std::string_view digits = body.substr(hex ? 2 : 1);
  // At most eight digits keep the value within 32 bits: even ffffffff fits. Leading zeros count
  // too, so the nine digits of "#000000065" are refused.
  if (digits.empty() || digits.size() > 8) return false;
  std::uint32_t value = 0;
  for (char c : digits) {
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0');
    else if (hex && c >= 'a' && c <= 'f') digit = static_cast<std::uint32_t>(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F') digit = static_cast<std::uint32_t>(c - 'A' + 10);
    else return false;
    value = value * (hex ? 16 : 10) + digit;
  }
  return IsXmlChar(value);
}

}  // namespace

bool IsUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > bytes.size()) return false;
    // Keeps the lead byte's payload bits: the mask is 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    // E2 82 AC starts as 0x2, then becomes 0x82 and 0x20AC.
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Indexed by length, to catch overlong forms: C0 AF decodes to 0x2F, below the 0x80 that a
    // two-byte sequence must reach.
    constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

bool HasOnlyKnownReferences(std::string_view text) {
  for (std::size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at + 1)) {
    std::size_t end = text.find(';', at);
    if (end == std::string_view::npos) return false;
    std::string_view body = text.substr(at + 1, end - at - 1);
    if (body != "amp" && body != "lt" && body != "gt" && body != "quot" && body != "apos" &&
        !IsCharacterReference(body)) {
      return false;
    }
  }
  return true;
}

std::string Printable(std::string_view text, std::size_t max) {
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < max; ++i) {
    char c = text[i];
    out += c >= 0x20 && c < 0x7F ? c : '?';
  }
  // The dots come on top of max, so a cut text is max + 3 bytes long.
  if (text.size() > max) out += "...";
  return out;
}

namespace {

// The declared encoding, when there is one, must be UTF-8.
bool DeclaresUtf8(const pugi::xml_node& declaration) {
  const char* encoding = declaration.attribute("encoding").value();
  return *encoding == '\0' || strcasecmp(encoding, "UTF-8") == 0 || strcasecmp(encoding, "UTF8") == 0;
}

// Every text and attribute value of `dom` (read with references left as
// they stand) refers to known entities only.
bool ReferencesAreKnown(const pugi::xml_document& dom) {
  struct Walker : pugi::xml_tree_walker {
    bool known = true;
    bool for_each(pugi::xml_node& node) override {
      if (node.type() == pugi::node_pcdata) known = HasOnlyKnownReferences(node.value());
      for (pugi::xml_attribute attribute : node.attributes()) {
        known = known && HasOnlyKnownReferences(attribute.value());
      }
      return known;
    }
  } walker;
  const_cast<pugi::xml_document&>(dom).traverse(walker);
  return walker.known;
}

}  // namespace

bool LoadRequestXml(std::string_view document, pugi::xml_document* dom, pugi::xml_node* root, std::string* error) {
  if (!IsUtf8(document)) {
    *error = "the document is not UTF-8";
    return false;
  }
  // XML has no NUL character; a body that carries one (often at its end)
  // is not the document the client meant to send.
  if (document.find('\0') != std::string_view::npos) {
    *error = "the document holds a NUL byte, which XML does not allow";
    return false;
  }
  // Document type declarations are kept as nodes so that they can be
  // refused; pugixml itself never expands entities other than the five
  // predefined ones and character references, and leaves other references
  // as text, so the first reading keeps every reference as it stands to
  // check them. Reading as a fragment keeps text outside the root element,
  // which pugixml would otherwise drop.
  const unsigned form = pugi::parse_default | pugi::parse_doctype | pugi::parse_declaration | pugi::parse_fragment;
  pugi::xml_parse_result parsed =
      dom->load_buffer(document.data(), document.size(), form & ~pugi::parse_escapes, pugi::encoding_utf8);
  for (pugi::xml_node node : dom->children()) {
    if (parsed && node.type() == pugi::node_doctype) {
      *error = "document type declarations are refused";
      return false;
    }
  }
  if (parsed && !ReferencesAreKnown(*dom)) {
    *error = "the document refers to an undefined entity";
    return false;
  }
  if (parsed) parsed = dom->load_buffer(document.data(), document.size(), form, pugi::encoding_utf8);
  if (!parsed) {
    *error = std::string("not well-formed XML: ") + parsed.description();
    return false;
  }
  pugi::xml_node found;
  bool misplaced_declaration = false;
  for (pugi::xml_node node : dom->children()) {
    switch (node.type()) {
      case pugi::node_declaration:
        // The XML declaration stands first, once (after a byte order mark).
        if (node != dom->first_child() ||
            !(document.substr(0, 5) == "<?xml" || document.substr(0, 8) == "\xEF\xBB\xBF<?xml")) {
          misplaced_declaration = true;
        }
        if (!DeclaresUtf8(node)) {
          *error = "the document declares an encoding other than UTF-8";
          return false;
        }
        break;
      case pugi::node_pcdata:
      case pugi::node_cdata:
        if (std::strspn(node.value(), " \t\r\n") != std::strlen(node.value())) {
          *error = "not well-formed XML: text outside the root element";
          return false;
        }
        break;
      case pugi::node_element:
        if (found) {
          *error = "more than one root element";
          return false;
        }
        found = node;
        break;
      default: break;
    }
  }
  if (!found) {
    *error = "not well-formed XML: No document element found";
    return false;
  }
  if (misplaced_declaration) {
    *error = "not well-formed XML: an XML declaration that is not at the start";
    return false;
  }
  // Nor has it the other C0 control characters, raw or as references
  // (as references they were refused with the references above); pugixml passes
  // them on, and an answer that echoed one would not be XML.
  for (char c : document) {
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      *error = "the document holds a control character, which XML does not allow";
      return false;
    }
  }
  *root = found;
  return true;
}

}  // namespace korval::escl
