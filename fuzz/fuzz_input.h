// SPDX-License-Identifier: MIT
// Reads typed values from a fuzzer's input, front to back. Once the bytes
// run out every value reads as zero, so a target never has to check the
// length and a short input simply means "zeros from here on".
#ifndef KORVAL_FUZZ_FUZZ_INPUT_H_
#define KORVAL_FUZZ_FUZZ_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace korval::fuzz {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return used_ >= size_; }
  std::size_t remaining() const { return size_ - used_; }

  std::uint8_t U8() { return used_ < size_ ? data_[used_++] : 0; }
  std::uint16_t U16() { return static_cast<std::uint16_t>(U8() | (U8() << 8)); }
  std::uint32_t U32() { return std::uint32_t{U16()} | (std::uint32_t{U16()} << 16); }
  bool Bool() { return (U8() & 1) != 0; }

  // A 32-bit count or offset that is mostly small but reaches the edges:
  // the top two bits of a selector byte pick a small value, a value near
  // `edge`, a value near 2^32, or any 32-bit value.
  std::uint32_t Count(std::uint32_t small_limit, std::uint32_t edge) {
    std::uint8_t selector = U8();
    switch (selector >> 6) {
      case 0:
        return small_limit == 0 ? 0 : U16() % (small_limit + 1);
      case 1:
        return edge + static_cast<std::uint32_t>(static_cast<std::int8_t>(U8()));
      case 2:
        return 0xFFFFFFFFu - (selector & 0x3F);
      default:
        return U32();
    }
  }

  // The rest of the input as bytes.
  const std::uint8_t* Rest(std::size_t* size) {
    const std::uint8_t* rest = data_ + (used_ < size_ ? used_ : size_);
    *size = remaining();
    used_ = size_;
    return rest;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t used_ = 0;
};

}  // namespace korval::fuzz

#endif  // KORVAL_FUZZ_FUZZ_INPUT_H_
