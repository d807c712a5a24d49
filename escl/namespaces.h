// SPDX-License-Identifier: MIT
// The two XML namespaces of eSCL documents.
#ifndef KORVAL_ESCL_NAMESPACES_H_
#define KORVAL_ESCL_NAMESPACES_H_

namespace korval::escl {

inline constexpr const char* kScanNamespace = "http://schemas.hp.com/imaging/escl/2011/05/03";
inline constexpr const char* kPwgNamespace = "http://www.pwg.org/schemas/2010/12/sm";
// The protocol version the server speaks.
inline constexpr const char* kEsclVersion = "2.63";

}  // namespace korval::escl

#endif  // KORVAL_ESCL_NAMESPACES_H_
