// SPDX-License-Identifier: MIT
// ValueList<T>: one owned list of parameter elements (an array's current or
// default list), with its element count. A list is built whole as a copy
// and then moved into place, so a failed build never touches the list it
// would replace.
//
// Thread rule: none of its own; its owner's lock covers it.
#ifndef KORVAL_PARAMDB_VALUE_LIST_H_
#define KORVAL_PARAMDB_VALUE_LIST_H_

#include <korval/result_codes.h>
#include <korval/types.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/allocation.h"

namespace korval {

template <typename T>
class ValueList {
 public:
  ValueList() = default;

  // Builds a copy of `count` elements from `values` into `*out`: 0;
  // `alloc_failure` when count is negative, its byte count does not fit in
  // 32 bits, or the storage cannot be allocated; PDB_ERR_COPY when values is
  // null and count positive. `*out` changes only on success. A list of 0
  // elements has storage of size zero.
  static KULONG MakeCopy(const T* values, int count, KULONG alloc_failure, ValueList* out) {
    if (count < 0 || static_cast<std::uint64_t>(count) * sizeof(T) > std::numeric_limits<std::uint32_t>::max()) {
      return alloc_failure;
    }
    platform::UniqueBlock<T> storage = platform::AllocateBlock<T>(static_cast<std::size_t>(count));
    if (!storage) return alloc_failure;
    if (count > 0) {
      if (values == nullptr) return PDB_ERR_COPY;
      std::memcpy(storage.get(), values, static_cast<std::size_t>(count) * sizeof(T));
    }
    out->storage_ = std::move(storage);
    out->count_ = count;
    return 0;
  }

  // Copies the list into `buffer` of `capacity` elements: 0 with `*count`
  // written; PDB_ERR_NULL_ARGUMENT for a null buffer or count pointer;
  // `too_small` with the needed count written when capacity is short;
  // PDB_ERR_COPY with count 0 when the list has a count but no storage.
  KULONG CopyOut(T* buffer, int capacity, int* count, KULONG too_small) const {
    if (buffer == nullptr || count == nullptr) return PDB_ERR_NULL_ARGUMENT;
    if (capacity < count_) {
      *count = count_;
      return too_small;
    }
    if (count_ > 0) {
      if (!storage_) {
        *count = 0;
        return PDB_ERR_COPY;
      }
      std::memcpy(buffer, storage_.get(), static_cast<std::size_t>(count_) * sizeof(T));
    }
    *count = count_;
    return 0;
  }

  // Copies `source`'s elements over this list's, which has the same count.
  void OverwriteWith(const ValueList& source) {
    if (count_ > 0) std::memcpy(storage_.get(), source.storage_.get(), static_cast<std::size_t>(count_) * sizeof(T));
  }

  int count() const { return count_; }
  bool has_storage() const { return static_cast<bool>(storage_); }
  const T* data() const { return storage_.get(); }
  // Element `index`, which the caller has checked lies in 0 to count - 1
  // of a list with storage.
  const T& at(int index) const { return storage_[static_cast<std::size_t>(index)]; }
  // Whether `index` selects an element.
  bool Selects(int index) const { return index >= 0 && index < count_ && has_storage(); }

 private:
  std::int32_t count_ = 0;
  platform::UniqueBlock<T> storage_;
};

}  // namespace korval

#endif  // KORVAL_PARAMDB_VALUE_LIST_H_
