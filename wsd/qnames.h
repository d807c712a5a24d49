// SPDX-License-Identifier: MIT
// QName lists in element text ("wscn:ScannerStatus", "wsdp:Device
// wscn:ScanDeviceType"), resolved through the namespace declarations in
// scope of the element that holds them.
#ifndef KORVAL_WSD_QNAMES_H_
#define KORVAL_WSD_QNAMES_H_

#include <string>
#include <vector>

#include <pugixml.hpp>

#include "wsd/soap.h"

namespace korval::wsd {

struct QName {
  std::string ns;  // empty: no namespace
  std::string local;
};

// Reads the white-space separated QNames of `element`'s text, at most
// `max` of them, adding them to `*names`. An undeclared prefix, a word
// that is not a QName or too many fail with wscn:InvalidArgs.
bool ReadQNames(const pugi::xml_node& element, std::size_t max, std::vector<QName>* names, Fault* fault);

// The requested element names of GetScannerElements and GetJobElements
// (RequestedElements/Name, each a QName).
bool ReadRequestedElements(const pugi::xml_node& request, std::vector<QName>* names, Fault* fault);

}  // namespace korval::wsd

#endif  // KORVAL_WSD_QNAMES_H_
