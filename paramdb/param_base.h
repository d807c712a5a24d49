// SPDX-License-Identifier: MIT
// ParamBASE: the root of every slot object of the parameter database. A
// slot object owns one parameter's values and knows its own PDB_TYPE;
// ParamDB decides from that type which derived class it drives.
//
// Thread rule: slot objects have no lock; ParamDB calls them only while it
// holds its own lock.
#ifndef KORVAL_PARAMDB_PARAM_BASE_H_
#define KORVAL_PARAMDB_PARAM_BASE_H_

#include <korval/param_types.h>
#include <korval/types.h>

#include "platform/env.h"

namespace korval {

class ParamBASE {
 public:
  ParamBASE() = default;
  virtual ~ParamBASE() = default;
  ParamBASE(const ParamBASE&) = delete;
  ParamBASE& operator=(const ParamBASE&) = delete;

  // PDB_NONE here; the element code ORed with the kind flag in every
  // derived class.
  virtual PDB_TYPE GetType() const { return PDB_NONE; }
  // Makes the current value equal to the default; nothing to do here.
  virtual KULONG Reset() { return 0; }
};

// Deletes a slot object made by platform::New, whatever its class: the
// block to release starts at the most derived object.
inline void DeleteSlotObject(ParamBASE* object) noexcept {
  if (object == nullptr) return;
  void* block = dynamic_cast<void*>(object);
  object->~ParamBASE();
  platform::Deallocate(block);
}

}  // namespace korval

#endif  // KORVAL_PARAMDB_PARAM_BASE_H_
