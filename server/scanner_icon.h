// SPDX-License-Identifier: MIT
// The icon the server offers clients (the TXT record's "representation"):
// a flatbed scanner, drawn with cairo and encoded as PNG when the server
// starts, so no picture file ships with it.
#ifndef KORVAL_SERVER_SCANNER_ICON_H_
#define KORVAL_SERVER_SCANNER_ICON_H_

#include <string>

namespace korval::server {

// The path the icon is served at.
inline constexpr const char* kIconPath = "/eSCL/icon.png";
inline constexpr int kIconSize = 128;

// The PNG bytes of a kIconSize x kIconSize icon; empty if cairo fails.
std::string ScannerIconPng();

}  // namespace korval::server

#endif  // KORVAL_SERVER_SCANNER_ICON_H_
