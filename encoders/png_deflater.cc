// SPDX-License-Identifier: MIT
#include "encoders/png_deflater.h"

#include <isa-l/igzip_lib.h>

#include <cstring>

#include "platform/cpu_features.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace korval::encoders {

namespace {

// ISA-L's level 1: on scanned pages it finds the long runs that Up-filtered
// rows become as well as zlib does, at a small part of its time.
constexpr std::uint32_t kLevel = 1;
// Room the output grows by whenever a call fills it.
constexpr std::size_t kOutputStep = 64 * 1024;

// ISA-L's AVX-512 deflate returns with the upper halves of the vector
// registers still in use. Until they are cleared, every SSE instruction
// after it (zlib and libpng on the next 16-bit page, the rest of the
// thread) runs at about half speed; one vzeroupper clears them.
#if defined(__x86_64__)
__attribute__((target("avx"))) void ClearUpperVectorHalves() { _mm256_zeroupper(); }
void AfterVectorCode() {
  static const bool has_avx = korval::platform::Cpu().avx;
  if (has_avx) ClearUpperVectorHalves();
}
#else
void AfterVectorCode() {}
#endif

}  // namespace

struct PngDeflater::Stream {
  isal_zstream z;
};

PngDeflater::PngDeflater() : stream_(std::make_unique<Stream>()) {}
PngDeflater::~PngDeflater() = default;

bool PngDeflater::Start(std::size_t row_bytes, PngFilter filter, std::string* error) {
  if (row_bytes == 0 || row_bytes > UINT32_MAX - 1) {
    *error = "the row size does not fit the deflate stream";
    return false;
  }
  isal_zstream& z = stream_->z;
  isal_deflate_init(&z);
  level_buffer_.resize(ISAL_DEF_LVL1_EXTRA_LARGE);
  z.level = kLevel;
  z.level_buf = level_buffer_.data();
  z.level_buf_size = static_cast<std::uint32_t>(level_buffer_.size());
  z.gzip_flag = IGZIP_ZLIB;  // the zlib header and Adler-32 a PNG's data needs
  filter_ = filter;
  row_bytes_ = row_bytes;
  previous_.assign(filter == PngFilter::kUp ? row_bytes : 0, 0);
  output_.clear();
  return true;
}

bool PngDeflater::AddRows(const unsigned char* rows, std::uint32_t count, std::string* error) {
  // One call to the deflater per batch: it sees long stretches at once.
  const std::size_t stride = row_bytes_ + 1;
  if (count > (UINT32_MAX - 1) / stride) {
    *error = "too many rows for one deflate call";
    return false;
  }
  filtered_.resize(stride * count);
  for (std::uint32_t r = 0; r < count; ++r) {
    const unsigned char* row = rows + static_cast<std::size_t>(r) * row_bytes_;
    unsigned char* out = filtered_.data() + static_cast<std::size_t>(r) * stride;
    out[0] = static_cast<unsigned char>(filter_);
    if (filter_ == PngFilter::kUp) {
      // The row above is the caller's row before this one, or the last
      // row of the call before.
      const unsigned char* above = r > 0 ? row - row_bytes_ : previous_.data();
      for (std::size_t i = 0; i < row_bytes_; ++i) out[1 + i] = static_cast<unsigned char>(row[i] - above[i]);
    } else {
      std::memcpy(out + 1, row, row_bytes_);
    }
  }
  if (filter_ == PngFilter::kUp && count > 0) {
    std::memcpy(previous_.data(), rows + static_cast<std::size_t>(count - 1) * row_bytes_, row_bytes_);
  }
  return Compress(filtered_.data(), filtered_.size(), false, error);
}

bool PngDeflater::Finish(std::string* error) { return Compress(nullptr, 0, true, error); }

bool PngDeflater::Compress(const unsigned char* data, std::size_t size, bool last, std::string* error) {
  isal_zstream& z = stream_->z;
  z.next_in = const_cast<unsigned char*>(data);
  z.avail_in = static_cast<std::uint32_t>(size);
  z.end_of_stream = last ? 1 : 0;
  // ISA-L takes all the input it is given while there is room for output;
  // at the end it has written everything once it reports ZSTATE_END.
  for (;;) {
    if (output_.capacity() - output_.size() < kOutputStep / 4) output_.reserve(output_.size() + kOutputStep);
    const std::size_t used = output_.size();
    output_.resize(output_.capacity());
    z.next_out = output_.data() + used;
    z.avail_out = static_cast<std::uint32_t>(output_.size() - used);
    const std::uint32_t room = z.avail_out;
    const std::uint32_t input = z.avail_in;
    const int rc = isal_deflate(&z);
    AfterVectorCode();
    output_.resize(output_.size() - z.avail_out);
    if (rc != COMP_OK) {
      *error = "ISA-L deflate failed (" + std::to_string(rc) + ")";
      return false;
    }
    if (last ? z.internal_state.state == ZSTATE_END : z.avail_in == 0) return true;
    if (z.avail_out == room && z.avail_in == input) {
      *error = "ISA-L deflate made no progress";
      return false;
    }
  }
}

}  // namespace korval::encoders
