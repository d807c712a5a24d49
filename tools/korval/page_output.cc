#include "tools/korval/page_output.h"

#include "sim/page_reader.h"


#include <cstring>
#include <random>

namespace korval::tool {

namespace {

void PutLe16(unsigned char* out, std::uint32_t value) {
  out[0] = static_cast<unsigned char>(value);
  out[1] = static_cast<unsigned char>(value >> 8);
}

void PutLe32(unsigned char* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint32_t GetLe32(const unsigned char* in) {
  return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
         static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

}  // namespace

PendingFile::~PendingFile() { Discard(); }

bool PendingFile::Open(const std::string& path) {
  Discard();
  std::size_t cut = path.find_last_of('/');
  std::string folder = cut == std::string::npos ? "" : path.substr(0, cut + 1);
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  std::random_device random;
  for (int attempt = 0; attempt < 8 && file_ == nullptr; ++attempt) {
    temporary_ = folder + "." + name + "." + std::to_string(random()) + ".part";
    // "x": exclusive create, so an existing file or link is never reused.
    file_ = std::fopen(temporary_.c_str(), "wbx");
  }
  if (file_ == nullptr) {
    temporary_.clear();
    return false;
  }
  path_ = path;
  return true;
}

bool PendingFile::Write(const void* bytes, std::size_t count) {
  return file_ != nullptr && std::fwrite(bytes, 1, count, file_) == count;
}

bool PendingFile::Commit() {
  if (file_ == nullptr) return false;
  bool ok = std::fclose(file_) == 0;
  file_ = nullptr;
  ok = ok && std::rename(temporary_.c_str(), path_.c_str()) == 0;
  if (!ok) std::remove(temporary_.c_str());
  temporary_.clear();
  return ok;
}

void PendingFile::Discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temporary_.empty()) {
    std::remove(temporary_.c_str());
    temporary_.clear();
  }
}

bool PnmPageWriter::Open(const std::string& path, const XFER_IMAGE_PROPERTY& property) {
  property_ = property;
  row_bytes_ = sim::PackedRowBytes(property);
  if (!file_.Open(path)) return false;
  const char* magic = property.BitsPerSample == 1 ? "P4" : property.SamplesPerPixel == 3 ? "P6" : "P5";
  std::string header = std::string(magic) + "\n" + std::to_string(property.Width) + " " +
                       std::to_string(property.Height) + "\n";
  if (property.BitsPerSample != 1) header += property.BitsPerSample == 16 ? "65535\n" : "255\n";
  return file_.Write(header.data(), header.size());
}

bool PnmPageWriter::Append(const unsigned char* rows, std::uint32_t count) {
  const std::uint32_t bytes_per_sample = property_.BitsPerSample == 16 ? 2 : 1;
  const bool swap = property_.SamplesPerPixel == 3 && property_.SwapSamples != 0;
  converted_.resize(row_bytes_);
  for (std::uint32_t r = 0; r < count; ++r) {
    const unsigned char* row = rows + static_cast<std::size_t>(r) * row_bytes_;
    auto* out = reinterpret_cast<unsigned char*>(&converted_[0]);
    if (property_.BitsPerSample == 1) {
      // Stored 1 = white; PBM 1 = black.
      for (std::size_t i = 0; i < row_bytes_; ++i) out[i] = static_cast<unsigned char>(~row[i]);
      std::uint32_t tail = property_.Width % 8;
      if (tail != 0) out[row_bytes_ - 1] &= static_cast<unsigned char>(0xFF << (8 - tail));
    } else {
      const std::uint32_t pixel_bytes = bytes_per_sample * property_.SamplesPerPixel;
      for (std::uint32_t x = 0; x < property_.Width; ++x) {
        for (std::uint32_t s = 0; s < property_.SamplesPerPixel; ++s) {
          std::uint32_t from = swap ? property_.SamplesPerPixel - 1 - s : s;
          const unsigned char* in = row + x * pixel_bytes + from * bytes_per_sample;
          unsigned char* to = out + x * pixel_bytes + s * bytes_per_sample;
          if (bytes_per_sample == 2) {
            to[0] = in[1];  // little-endian samples become big-endian
            to[1] = in[0];
          } else {
            to[0] = in[0];
          }
        }
      }
    }
    if (!file_.Write(out, row_bytes_)) return false;
  }
  return true;
}

bool WriteDibAsBmp(const std::string& path, const unsigned char* dib, std::size_t size) {
  if (size < 40 || size > 0xFFFFFFFFu - 14) return false;
  // The pixel rows start after the info header and its palette.
  std::uint32_t header_size = GetLe32(dib);
  std::uint32_t colours = GetLe32(dib + 32);
  std::uint32_t bits = static_cast<std::uint32_t>(dib[14]) | static_cast<std::uint32_t>(dib[15]) << 8;
  if (colours == 0 && bits <= 8) colours = 1u << bits;
  unsigned char file_header[14];
  file_header[0] = 'B';
  file_header[1] = 'M';
  PutLe32(file_header + 2, static_cast<std::uint32_t>(size + 14));
  PutLe16(file_header + 6, 0);
  PutLe16(file_header + 8, 0);
  PutLe32(file_header + 10, 14 + header_size + 4 * colours);
  PendingFile file;
  return file.Open(path) && file.Write(file_header, sizeof file_header) && file.Write(dib, size) && file.Commit();
}

}  // namespace korval::tool
