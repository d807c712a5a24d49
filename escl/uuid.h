// SPDX-License-Identifier: MIT
// UUIDs in the lower-case 8-4-4-4-12 form eSCL uses.
#ifndef KORVAL_ESCL_UUID_H_
#define KORVAL_ESCL_UUID_H_

#include <string>
#include <string_view>

namespace korval::escl {

// A random (version 4) UUID for a job, from the system's random source.
std::string RandomUuid();

// A stable UUID for a device, derived from its name: the same name always
// gives the same UUID, so that clients recognise the scanner again.
std::string NameUuid(std::string_view name);

}  // namespace korval::escl

#endif  // KORVAL_ESCL_UUID_H_
