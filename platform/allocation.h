// SPDX-License-Identifier: MIT
// Allocation through the Env, with failure reported as nullptr.
//
// Everything the library allocates where a failure becomes a result code
// goes through these helpers, so tests can fail the Nth allocation.
#ifndef KORVAL_PLATFORM_ALLOCATION_H_
#define KORVAL_PLATFORM_ALLOCATION_H_

#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/env.h"

namespace korval::platform {

// Deleter for blocks from Allocate.
struct BlockDeleter {
  void operator()(void* block) const { Deallocate(block); }
};

// An owned raw block of bytes (or of trivially constructible T).
template <typename T = unsigned char>
using UniqueBlock = std::unique_ptr<T[], BlockDeleter>;

// Allocates `count` uninitialised elements of trivial type T; empty on
// failure or when count * sizeof(T) overflows.
template <typename T = unsigned char>
UniqueBlock<T> AllocateBlock(std::size_t count) {
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
  if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) return UniqueBlock<T>();
  return UniqueBlock<T>(static_cast<T*>(Allocate(count * sizeof(T))));
}

// Constructs a T in memory from Allocate; nullptr when the allocation fails
// or the constructor throws. Free with Delete.
template <typename T, typename... Args>
T* New(Args&&... args) noexcept {
  void* memory = Allocate(sizeof(T));
  if (memory == nullptr) return nullptr;
  try {
    return ::new (memory) T(std::forward<Args>(args)...);
  } catch (...) {
    Deallocate(memory);
    return nullptr;
  }
}

template <typename T>
void Delete(T* object) noexcept {
  if (object == nullptr) return;
  object->~T();
  Deallocate(object);
}

// Deleter and owner for objects from New.
struct ObjectDeleter {
  template <typename T>
  void operator()(T* object) const {
    Delete(object);
  }
};
template <typename T>
using UniqueObject = std::unique_ptr<T, ObjectDeleter>;

}  // namespace korval::platform

#endif  // KORVAL_PLATFORM_ALLOCATION_H_
