// SPDX-License-Identifier: MIT
#include "wsd/qnames.h"

#include <cstring>
#include <sstream>

#include "escl/xml_form.h"
#include "wsd/limits.h"
#include "wsd/namespaces.h"

namespace korval::wsd {

using escl::Printable;

namespace {

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

bool IsNcName(const std::string& text) {
  if (text.empty() || text.size() > kMaxTokenBytes) return false;
  if ((text[0] >= '0' && text[0] <= '9') || text[0] == '-' || text[0] == '.') return false;
  for (char c : text) {
    if (!IsNameChar(c)) return false;
  }
  return true;
}

// The namespace `prefix` (empty: the default one) is bound to at `element`.
bool Resolve(const pugi::xml_node& element, const std::string& prefix, std::string* ns) {
  const std::string attribute = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
  for (pugi::xml_node scope = element; scope && scope.type() == pugi::node_element; scope = scope.parent()) {
    pugi::xml_attribute declared = scope.attribute(attribute.c_str());
    if (declared) {
      *ns = declared.value();
      return true;
    }
  }
  ns->clear();
  return prefix.empty();
}

}  // namespace

bool ReadQNames(const pugi::xml_node& element, std::size_t max, std::vector<QName>* names, Fault* fault) {
  for (pugi::xml_node child : element.children()) {
    if (child.type() == pugi::node_element) {
      *fault = faults::InvalidArgs(std::string(LocalName(element)) + " holds an element");
      return false;
    }
  }
  std::istringstream words(element.text().get());
  std::vector<QName> read;
  for (std::string word; words >> word;) {
    if (read.size() == max) {
      *fault = faults::InvalidArgs(std::string(LocalName(element)) + " names more than " + std::to_string(max));
      return false;
    }
    const std::size_t colon = word.find(':');
    QName name;
    const std::string prefix = colon == std::string::npos ? "" : word.substr(0, colon);
    name.local = colon == std::string::npos ? word : word.substr(colon + 1);
    if ((colon != std::string::npos && !IsNcName(prefix)) || !IsNcName(name.local)) {
      *fault = faults::InvalidArgs(Printable(word) + " is not a qualified name");
      return false;
    }
    if (!Resolve(element, prefix, &name.ns)) {
      *fault = faults::InvalidArgs(Printable(word) + " has an undeclared prefix");
      return false;
    }
    read.push_back(std::move(name));
  }
  names->insert(names->end(), read.begin(), read.end());
  return true;
}

bool ReadRequestedElements(const pugi::xml_node& request, std::vector<QName>* names, Fault* fault) {
  pugi::xml_node requested;
  for (pugi::xml_node child : request.children()) {
    if (!Is(child, kScanNamespace, "RequestedElements")) continue;
    if (requested) {
      *fault = faults::InvalidArgs("the request has more than one RequestedElements");
      return false;
    }
    requested = child;
  }
  if (!requested) {
    *fault = faults::InvalidArgs("the request has no RequestedElements");
    return false;
  }
  std::vector<QName> read;
  for (pugi::xml_node name : requested.children()) {
    if (!Is(name, kScanNamespace, "Name")) continue;
    std::vector<QName> one;
    if (!ReadQNames(name, 1, &one, fault)) return false;
    if (one.empty()) {
      *fault = faults::InvalidArgs("a requested Name is empty");
      return false;
    }
    if (read.size() == kMaxRequestedElements) {
      *fault = faults::InvalidArgs("the request names more than " + std::to_string(kMaxRequestedElements) +
                                   " elements");
      return false;
    }
    read.push_back(one.front());
  }
  if (read.empty()) {
    *fault = faults::InvalidArgs("RequestedElements names no element");
    return false;
  }
  *names = std::move(read);
  return true;
}

}  // namespace korval::wsd
