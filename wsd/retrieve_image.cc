// SPDX-License-Identifier: MIT
#include "wsd/retrieve_image.h"

#include <cstring>

#include "wsd/namespaces.h"
#include "wsd/soap.h"

namespace korval::wsd {

namespace {

constexpr const char* kSoapPartId = "rootpart@korval";
constexpr const char* kImagePartId = "image@korval";

bool IsBoundary(const std::string& boundary) {
  if (boundary.empty() || boundary.size() > 70) return false;
  for (char c : boundary) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         std::strchr("'()+_,-./:=?", c) != nullptr;
    if (!allowed || c == '\0') return false;
  }
  return true;
}

bool IsMediaType(const std::string& type) {
  if (type.empty() || type.size() > 100 || type.find('/') == std::string::npos) return false;
  for (char c : type) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr("/+-.", c))) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool RetrieveImageFraming(const std::string& boundary, const std::string& image_type, const std::string& message_id,
                          const std::string& relates_to, ImageFraming* framing) {
  if (!IsBoundary(boundary) || !IsMediaType(image_type)) return false;
  Message message(std::string(kScanNamespace) + "/RetrieveImageResponse", message_id, relates_to);
  pugi::xml_node include = message.body()
                               .append_child("wscn:RetrieveImageResponse")
                               .append_child("wscn:ScanData")
                               .append_child("xop:Include");
  include.append_attribute("href") = (std::string("cid:") + kImagePartId).c_str();
  ImageFraming out;
  out.content_type = "multipart/related; type=\"application/xop+xml\"; boundary=\"" + boundary + "\"; start=\"<" +
                     kSoapPartId + ">\"; start-info=\"application/soap+xml\"";
  out.head = "--" + boundary +
             "\r\nContent-Type: application/xop+xml; charset=UTF-8; type=\"application/soap+xml\"\r\n"
             "Content-Transfer-Encoding: binary\r\nContent-ID: <" +
             kSoapPartId + ">\r\n\r\n" + message.Text() + "\r\n--" + boundary + "\r\nContent-Type: " + image_type +
             "\r\nContent-Transfer-Encoding: binary\r\nContent-ID: <" + kImagePartId + ">\r\n\r\n";
  out.tail = "\r\n--" + boundary + "--\r\n";
  *framing = std::move(out);
  return true;
}

}  // namespace korval::wsd
