#include "imagedb/xfer_copy.h"

#include <cstring>

namespace korval {

namespace {

// The byte offset and bit of pixel `index` of a run.
struct BitOffset {
  std::ptrdiff_t byte;
  std::uint32_t bit;
};

BitOffset OffsetOf(std::uint32_t start_bit, BitStep step, std::uint32_t index) {
  std::ptrdiff_t i = static_cast<std::ptrdiff_t>(index);
  if (step.unit == BitStep::Unit::kBytes) return {i * step.amount, start_bit};
  std::ptrdiff_t bits = static_cast<std::ptrdiff_t>(start_bit) + i * step.amount;
  // Floor division, so that stepping left from bit 0 lands on bit 7 of the
  // previous byte.
  std::ptrdiff_t byte = bits >= 0 ? bits / 8 : -((-bits + 7) / 8);
  return {byte, static_cast<std::uint32_t>(bits - byte * 8)};
}

bool IsForwardBits(BitStep step) { return step.unit == BitStep::Unit::kBits && step.amount == 1; }

}  // namespace

namespace {

// One pixel at a time, with the pixel size and the reversal known at
// compile time, so the inner copy is a few moves instead of a call.
template <std::size_t kSize, bool kReverse>
void CopyEachPixel(std::uint32_t count, unsigned char* destination, std::ptrdiff_t destination_step,
                   const unsigned char* source, std::ptrdiff_t source_step) {
  for (std::uint32_t i = 0; i < count; ++i) {
    if constexpr (!kReverse) {
      for (std::size_t k = 0; k < kSize; ++k) destination[k] = source[k];
    } else if constexpr (kSize == 3) {
      destination[0] = source[2];
      destination[1] = source[1];
      destination[2] = source[0];
    } else {
      // Three 16-bit samples in reverse order, each keeping its byte order.
      destination[0] = source[4];
      destination[1] = source[5];
      destination[2] = source[2];
      destination[3] = source[3];
      destination[4] = source[0];
      destination[5] = source[1];
    }
    destination += destination_step;
    source += source_step;
  }
}

}  // namespace

void CopyPixels(std::uint32_t count, std::uint32_t pixel_size, bool swap, unsigned char* destination,
                std::ptrdiff_t destination_step, const unsigned char* source, std::ptrdiff_t source_step) {
  const bool reverse = swap && (pixel_size == 3 || pixel_size == 6);
  const auto size = static_cast<std::ptrdiff_t>(pixel_size);
  if (!reverse && destination_step == size && source_step == size) {
    std::memcpy(destination, source, static_cast<std::size_t>(count) * pixel_size);
    return;
  }
  switch (pixel_size) {
    case 1:
      return CopyEachPixel<1, false>(count, destination, destination_step, source, source_step);
    case 2:
      return CopyEachPixel<2, false>(count, destination, destination_step, source, source_step);
    case 3:
      return reverse ? CopyEachPixel<3, true>(count, destination, destination_step, source, source_step)
                     : CopyEachPixel<3, false>(count, destination, destination_step, source, source_step);
    case 6:
      return reverse ? CopyEachPixel<6, true>(count, destination, destination_step, source, source_step)
                     : CopyEachPixel<6, false>(count, destination, destination_step, source, source_step);
    default:
      for (std::uint32_t i = 0; i < count; ++i) {
        std::ptrdiff_t n = static_cast<std::ptrdiff_t>(i);
        std::memcpy(destination + n * destination_step, source + n * source_step, pixel_size);
      }
  }
}

void CopyBits(std::uint32_t count, BitPosition<const unsigned char> source, BitStep source_step,
              BitPosition<unsigned char> destination, BitStep destination_step) {
  std::uint32_t done = 0;
  if (source.bit == 0 && destination.bit == 0 && IsForwardBits(source_step) && IsForwardBits(destination_step)) {
    // Both byte-aligned along a line: whole bytes at once.
    std::uint32_t whole = count / 8;
    for (std::uint32_t i = 0; i < whole; ++i) destination.byte[i] |= source.byte[i];
    done = whole * 8;
  }
  for (std::uint32_t i = done; i < count; ++i) {
    BitOffset from = OffsetOf(source.bit, source_step, i);
    if ((source.byte[from.byte] & (0x80u >> from.bit)) == 0) continue;
    BitOffset to = OffsetOf(destination.bit, destination_step, i);
    destination.byte[to.byte] = static_cast<unsigned char>(destination.byte[to.byte] | (0x80u >> to.bit));
  }
}

}  // namespace korval
