// SPDX-License-Identifier: MIT
// Requests as clients send them, for the WS-Scan tests: an envelope in the
// form sane-airscan writes (prefix sca for the scan namespace, the headers
// MessageID, To, ReplyTo, Action) around any body.
#ifndef KORVAL_TESTS_WSD_REQUESTS_H_
#define KORVAL_TESTS_WSD_REQUESTS_H_

#include <string>

#include <pugixml.hpp>

#include "wsd/soap.h"

namespace korval::wsd::testing {

inline std::string Request(const std::string& operation, const std::string& body,
                           const std::string& extra_headers = "") {
  return "<?xml version=\"1.0\" ?>"
         "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\""
         " xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\""
         " xmlns:sca=\"http://schemas.microsoft.com/windows/2006/08/wdp/scan\">"
         "<soap:Header>"
         "<wsa:MessageID>urn:uuid:1f3a0c5e-0000-4000-8000-000000000001</wsa:MessageID>"
         "<wsa:To>http://10.77.0.1:8080/wsd/scanner</wsa:To>"
         "<wsa:ReplyTo><wsa:Address>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</wsa:Address>"
         "</wsa:ReplyTo>"
         "<wsa:Action>http://schemas.microsoft.com/windows/2006/08/wdp/scan/" +
         operation + "</wsa:Action>" + extra_headers + "</soap:Header><soap:Body>" + body +
         "</soap:Body></soap:Envelope>";
}

// A CreateScanJob ticket body around `parameters` (DocumentParameters'
// children).
inline std::string TicketBody(const std::string& operation, const std::string& parameters) {
  return "<sca:" + operation + "Request><sca:ScanTicket><sca:JobDescription><sca:JobName>sane-airscan request"
         "</sca:JobName><sca:JobOriginatingUserName>sane-airscan</sca:JobOriginatingUserName></sca:JobDescription>"
         "<sca:DocumentParameters>" + parameters + "</sca:DocumentParameters></sca:ScanTicket></sca:" + operation +
         "Request>";
}

inline std::string Front(const std::string& color, int dpi, int width, int height) {
  return "<sca:MediaSides><sca:MediaFront><sca:ScanRegion><sca:ScanRegionXOffset>0</sca:ScanRegionXOffset>"
         "<sca:ScanRegionYOffset>0</sca:ScanRegionYOffset><sca:ScanRegionWidth>" + std::to_string(width) +
         "</sca:ScanRegionWidth><sca:ScanRegionHeight>" + std::to_string(height) +
         "</sca:ScanRegionHeight></sca:ScanRegion><sca:ColorProcessing>" + color +
         "</sca:ColorProcessing><sca:Resolution><sca:Width>" + std::to_string(dpi) + "</sca:Width><sca:Height>" +
         std::to_string(dpi) + "</sca:Height></sca:Resolution></sca:MediaFront></sca:MediaSides>";
}

inline pugi::xml_document ParseAnswer(const std::string& text) {
  pugi::xml_document doc;
  doc.load_string(text.c_str());
  return doc;
}

}  // namespace korval::wsd::testing

#endif  // KORVAL_TESTS_WSD_REQUESTS_H_
