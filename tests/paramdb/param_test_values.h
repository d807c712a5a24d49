// SPDX-License-Identifier: MIT
// Sample values and type lists for the parameter database tests.
#ifndef KORVAL_TESTS_PARAMDB_PARAM_TEST_VALUES_H_
#define KORVAL_TESTS_PARAMDB_PARAM_TEST_VALUES_H_

#include <gtest/gtest.h>
#include <korval/param_types.h>

#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>

namespace korval::testing {

// The i-th sample of an element type; distinct for i = 0 to 3 except bool,
// which alternates false and true. Signed types include negative values.
template <typename T>
T Sample(int i) {
  if constexpr (std::is_same_v<T, bool>) {
    return i % 2 != 0;
  } else if constexpr (std::is_same_v<T, wchar_t>) {
    return static_cast<wchar_t>(L'a' + i);
  } else if constexpr (std::is_same_v<T, DrvRect>) {
    const float f = static_cast<float>(i);
    return DrvRect{f, f + 0.25f, f + 0.5f, f + 0.75f};
  } else if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(i * 1.5 - 2.0);
  } else if constexpr (std::is_signed_v<T>) {
    return static_cast<T>(i * 7 - 10);
  } else {
    return static_cast<T>(i * 7 + 100);
  }
}

// A contiguous list of elements, also for bool (std::vector<bool> has no
// element pointer).
template <typename T>
class List {
 public:
  List() = default;
  List(std::initializer_list<T> values) : List(values.begin(), static_cast<int>(values.size())) {}
  List(const T* values, int count)
      : items_(count > 0 ? std::make_unique<T[]>(static_cast<std::size_t>(count)) : nullptr),
        size_(count > 0 ? count : 0) {
    for (int i = 0; i < size_; ++i) items_[static_cast<std::size_t>(i)] = values[i];
  }
  List(const List& other) : List(other.data(), other.size()) {}
  List& operator=(const List& other) {
    List copy(other);
    std::swap(items_, copy.items_);
    std::swap(size_, copy.size_);
    return *this;
  }

  const T* data() const { return items_.get(); }
  int size() const { return size_; }
  const T& operator[](int i) const { return items_[static_cast<std::size_t>(i)]; }
  bool empty() const { return size_ == 0; }

  friend bool operator==(const List& a, const List& b) {
    if (a.size_ != b.size_) return false;
    for (int i = 0; i < a.size_; ++i) {
      if (!(a[i] == b[i])) return false;
    }
    return true;
  }
  friend std::ostream& operator<<(std::ostream& out, const List& list) {
    out << "{";
    for (int i = 0; i < list.size_; ++i) out << (i ? ", " : "") << +list[i];
    return out << "}";
  }

 private:
  std::unique_ptr<T[]> items_;
  int size_ = 0;
};

template <typename T>
List<T> Samples(int first, int count) {
  std::unique_ptr<T[]> values = std::make_unique<T[]>(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) values[static_cast<std::size_t>(i)] = Sample<T>(first + i);
  return List<T>(values.get(), count);
}

// Equality that also covers DrvRect.
template <typename T>
bool Same(const T& a, const T& b) {
  if constexpr (std::is_same_v<T, DrvRect>) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  } else {
    return a == b;
  }
}

// An interface element type pair: the type that writes and the type that
// reads the same slots (they differ only for 8-bit signed values).
template <typename SetType, typename GetType = SetType>
struct Element {
  using Set = SetType;
  using Get = GetType;
};

using Char8 = Element<signed char, char>;

// Readable names for typed tests: TYPED_TEST_SUITE(Suite, Types, ElementNames).
template <typename T>
const char* ElementName() {
  if constexpr (std::is_same_v<T, bool>)
    return "bool";
  else if constexpr (std::is_same_v<T, char>)
    return "char";
  else if constexpr (std::is_same_v<T, signed char>)
    return "signed_char";
  else if constexpr (std::is_same_v<T, unsigned char>)
    return "unsigned_char";
  else if constexpr (std::is_same_v<T, short>)
    return "short";
  else if constexpr (std::is_same_v<T, unsigned short>)
    return "unsigned_short";
  else if constexpr (std::is_same_v<T, int>)
    return "int";
  else if constexpr (std::is_same_v<T, unsigned int>)
    return "unsigned_int";
  else if constexpr (std::is_same_v<T, float>)
    return "float";
  else if constexpr (std::is_same_v<T, double>)
    return "double";
  else if constexpr (std::is_same_v<T, wchar_t>)
    return "wchar_t";
  else if constexpr (std::is_same_v<T, DrvRect>)
    return "DrvRect";
  else
    return ElementName<typename T::Set>();  // an Element pair
}

struct ElementNames {
  template <typename T>
  static std::string GetName(int) {
    return ElementName<T>();
  }
};

}  // namespace korval::testing

#endif  // KORVAL_TESTS_PARAMDB_PARAM_TEST_VALUES_H_
