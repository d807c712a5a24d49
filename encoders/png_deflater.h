// SPDX-License-Identifier: MIT
// The image data of a PNG (what its IDAT chunks hold) made from rows as
// they come: each row gets one filter type, the same for the whole image,
// and the filtered rows are compressed as one zlib stream by ISA-L's
// deflate, which on scanned pages is several times faster than zlib's
// fastest level and about as small. The compressed bytes gather in
// output() until the caller has written them out and calls TakeOutput.
#ifndef KORVAL_ENCODERS_PNG_DEFLATER_H_
#define KORVAL_ENCODERS_PNG_DEFLATER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korval::encoders {

// PNG's filter types this deflater applies.
enum class PngFilter : std::uint8_t { kNone = 0, kUp = 2 };

class PngDeflater {
 public:
  PngDeflater();
  ~PngDeflater();
  PngDeflater(const PngDeflater&) = delete;
  PngDeflater& operator=(const PngDeflater&) = delete;

  // Starts a stream of rows of `row_bytes` bytes each (samples already in
  // PNG's order), filtered with `filter`. False with `*error` set when
  // ISA-L refuses its settings.
  bool Start(std::size_t row_bytes, PngFilter filter, std::string* error);
  // Filters and compresses `count` rows. False with `*error` set on failure.
  bool AddRows(const unsigned char* rows, std::uint32_t count, std::string* error);
  // Ends the stream (the rest of the deflate data and the Adler-32 check).
  bool Finish(std::string* error);

  // The compressed bytes not taken yet.
  const std::vector<unsigned char>& output() const { return output_; }
  void TakeOutput() { output_.clear(); }

 private:
  bool Compress(const unsigned char* data, std::size_t size, bool last, std::string* error);

  struct Stream;
  std::unique_ptr<Stream> stream_;
  std::vector<unsigned char> level_buffer_;
  std::vector<unsigned char> filtered_;  // the rows of one call, each after its filter type byte
  std::vector<unsigned char> previous_;  // the row before, unfiltered (zeros before the first)
  std::vector<unsigned char> output_;
  std::size_t row_bytes_ = 0;
  PngFilter filter_ = PngFilter::kNone;
};

}  // namespace korval::encoders

#endif  // KORVAL_ENCODERS_PNG_DEFLATER_H_
