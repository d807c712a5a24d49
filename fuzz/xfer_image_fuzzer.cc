// SPDX-License-Identifier: MIT
// Fuzzes a transfer image (XferImageData) through a sequence of operations
// with arbitrary geometry and arguments: allocation in memory, in segment
// files or in neither, scan lines written in any orientation with any
// first line, count and pitch, rows read and addressed, the save name, the
// DIB hand-out, the BMP export and the flags. Memory and segment files
// above a few megabytes are refused by the Env, so huge geometries explore
// the failure paths.
//
// The library trusts its caller for the size of the source and destination
// buffers of WriteLines and ReadLines; the target always passes buffers of
// exactly the size the arguments imply (or skips a call whose buffer would
// be too large), so an access beyond them is the library's fault.
#include <cstdint>
#include <cstring>
#include <vector>

#include <korval/global_memory.h>
#include <korval/result_codes.h>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_env.h"
#include "fuzz/fuzz_input.h"
#include "imagedb/xfer_image_data.h"

namespace {

using korval::fuzz::FuzzEnv;
using korval::fuzz::FuzzInput;
using korval::fuzz::OneOf;

// Drives one image through a random walk: each turn of the loop at the bottom takes a byte, picks
// an operation by it, and lets that operation draw its own arguments from the same input. The
// image keeps its state between turns, so writes, reads, hand-outs and saves meet whatever earlier
// turns left, including no allocation at all. Operations that need the geometry ask ShapeOf
// afresh, as an allocation may have changed it. Each result is held against the codes that call
// may give, and a success is checked further against the arguments.
constexpr std::size_t kAllocationLimit = 4u << 20;
// Ends long inputs early; a short one ends the loop sooner, when its bytes run out.
constexpr int kMaxOperations = 48;

struct Shape {
  XFER_IMAGE_PROPERTY property;
  std::uint64_t line_bytes;  // bytes of one scan line as the writer reads it
};

// Must work in every state, since a write or read can be the first operation of a run; GetProperty
// is therefore required to succeed even before any Allocate.
Shape ShapeOf(XferImageData& image) {
  Shape shape;
  KORVAL_FUZZ_CHECK(image.GetProperty(&shape.property) == 0);
  const XFER_IMAGE_PROPERTY& p = shape.property;
  // Width and Height describe the stored image. When it is transposed, a line handed to the writer
  // runs along the stored height.
  const std::uint64_t pixels = p.Transposed ? p.Height : p.Width;
  // Rounds up to whole bytes: 10 pixels of 1 bit and 1 sample give (10 + 7) / 8 = 2. The 64-bit
  // pixel count keeps the product from wrapping.
  shape.line_bytes = (pixels * p.BitsPerSample * p.SamplesPerPixel + 7) / 8;
  return shape;
}

KULONG PickBits(FuzzInput& in) {
  static const KULONG kBits[] = {1, 8, 16, 0, 2, 24};
  return kBits[in.U8() % 6];
}

void Allocate(XferImageData& image, FuzzInput& in) {
  const KULONG width = in.Count(700, 0);
  const KULONG height = in.Count(700, 0);
  const KULONG bits = PickBits(in);
  // A first byte with both low bits set gives 2 samples and reads nothing more; otherwise a second
  // byte is read and its low bit chooses 3 or 1. So 0x03 gives 2, while 0x00 then 0x01 gives 3.
  const KULONG samples = (in.U8() & 3) == 3 ? 2 : (in.U8() & 1) ? 3 : 1;
  // Covers 0 to 8. Of these, 4 to 7 have bit 2 set and count as transposed below; 8 does not.
  const KULONG orientation = in.U8() % 9;
  const KULONG resolution = in.Count(1200, 0);
  static const KULONG kKinds[] = {1, 2, 3, 0, 0x101, 0x102};
  const KULONG kind = kKinds[in.U8() % 6];
  static const wchar_t* const kFolders[] = {nullptr, L"", L"/nonexistent-korval-fuzz/x"};
  const wchar_t* folder = kFolders[in.U8() % 3];
  const KULONG result =
      image.Allocate(width, height, bits, samples, orientation, resolution, in.U8() % 3, kind, folder);
  KORVAL_FUZZ_CHECK(OneOf(result, {0, IDB_ERR_BLOCKED, IDB_ERR_ALLOC_ZERO_SIZE, IDB_ERR_ALLOC_BITS,
                                   IDB_ERR_ALLOC_SAMPLES, IDB_ERR_ALLOC_ORIENTATION, IDB_ERR_XFER_GLOBAL_ALLOC,
                                   IDB_ERR_XFER_STORAGE}));
  if (result == 0) {
    const XFER_IMAGE_PROPERTY p = ShapeOf(image).property;
    const bool transposed = (orientation & 4) != 0;
    // Orientation 5 with width 100 and height 50 must be stored as 50 wide and 100 high;
    // orientation 1 keeps 100 by 50.
    KORVAL_FUZZ_CHECK(p.Width == (transposed ? height : width) && p.Height == (transposed ? width : height));
    KORVAL_FUZZ_CHECK(p.BytesPerLine % 4 == 0);
    // Compared in bits, so no rounding is involved: 10 one-bit pixels need 10 bits, and a row
    // padded to 4 bytes offers 32.
    KORVAL_FUZZ_CHECK(std::uint64_t{p.BytesPerLine} * 8 >= std::uint64_t{p.Width} * bits * samples);
  }
}

void WriteLines(XferImageData& image, FuzzInput& in) {
  const Shape shape = ShapeOf(image);
  // The writer counts lines in its own direction, so a transposed image takes as many lines as its
  // stored width.
  const std::uint64_t lines = shape.property.Transposed ? shape.property.Width : shape.property.Height;
  const KULONG first = in.Count(64, static_cast<std::uint32_t>(lines));
  const KULONG count = in.Count(64, static_cast<std::uint32_t>(lines));
  const KULONG pitch = in.Count(4096, static_cast<std::uint32_t>(shape.line_bytes));
  // The last line needs only its own bytes, not a full pitch: 3 lines at pitch 100 with 30 bytes
  // each need 2 * 100 + 30 = 230. A count of zero is handled apart because count - 1 would wrap.
  const std::uint64_t needed = count == 0 ? 0 : std::uint64_t{count - 1} * pitch + shape.line_bytes;
  if (needed > kAllocationLimit) return;
  // The extra byte keeps the vector from being empty, so data() is a real address even when
  // nothing is needed.
  std::vector<unsigned char> source(static_cast<std::size_t>(needed) + 1);
  // The odd factor makes the pattern run through all 256 byte values before it repeats, starting
  // 7, 138.
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<unsigned char>(i * 131 + 7);
  const KULONG result = image.WriteLines(source.data(), first, count, pitch);
  KORVAL_FUZZ_CHECK(
      OneOf(result, {0, IDB_ERR_BLOCKED, IDB_ERR_XFER_MAP, IDB_ERR_XFER_STORAGE, IDB_ERR_NULL_ARGUMENT}));
  // Added in 64 bits, so a first line near the 32-bit limit can't wrap into range. With a count of
  // zero, success says nothing about the first line.
  if (result == 0 && count != 0) KORVAL_FUZZ_CHECK(std::uint64_t{first} + count <= lines);
}

void ReadLines(XferImageData& image, FuzzInput& in) {
  const XFER_IMAGE_PROPERTY p = ShapeOf(image).property;
  const KULONG first = in.Count(64, p.Height);
  const KULONG count = in.Count(64, p.Height);
  const KULONG bytes_per_row = in.Count(4096, p.BytesPerLine);
  // Rows are counted along the stored height here, transposed or not, and each takes the full
  // bytes_per_row, the last included: 3 rows of 100 need 300.
  const std::uint64_t needed = std::uint64_t{count} * bytes_per_row;
  if (needed > kAllocationLimit) return;
  std::vector<unsigned char> destination(static_cast<std::size_t>(needed) + 1);
  const KULONG result = image.ReadLines(destination.data(), first, count, bytes_per_row);
  KORVAL_FUZZ_CHECK(OneOf(result, {0, IDB_ERR_BLOCKED, IDB_ERR_XFER_MAP, IDB_ERR_XFER_STORAGE}));
  if (result == 0 && count != 0) {
    // A successful read may ask for part of a row but not for more than the stored row holds.
    KORVAL_FUZZ_CHECK(bytes_per_row <= p.BytesPerLine && std::uint64_t{first} + count <= p.Height);
  }
}

void AddressRow(XferImageData& image, FuzzInput& in) {
  const XFER_IMAGE_PROPERTY p = ShapeOf(image).property;
  const KULONG row = in.Count(64, p.Height);
  unsigned char* address = nullptr;
  const KULONG result = image.GetLineAddress(row, in.Bool() ? 1 : 0, &address);
  KORVAL_FUZZ_CHECK(OneOf(result, {0, IDB_ERR_XFER_MAP, IDB_ERR_XFER_STORAGE}));
  // The address starts null, so this ties the two together: success must set it and a failure must
  // leave it null.
  KORVAL_FUZZ_CHECK((result == 0) == (address != nullptr));
  if (address != nullptr) {
    // The whole row must be there.
    std::vector<unsigned char> copy(p.BytesPerLine);
    // Reading the row through the returned address makes a mapping that ends too early show up
    // here. The test skips rows of zero bytes.
    if (!copy.empty()) std::memcpy(copy.data(), address, copy.size());
  }
  unsigned char* header = nullptr;
  if (image.GetHeaderAddress(&header) == 0) {
    unsigned char info[40];
    std::memcpy(info, header, sizeof info);
    // The info header begins with its own size, 40, in little-endian order, so its first byte is
    // 40.
    KORVAL_FUZZ_CHECK(info[0] == 40);
  }
}

void SaveName(XferImageData& image, FuzzInput& in) {
  // Gives 0 to 299 characters and a terminator. The buffer below gets its own random size, so it
  // is often shorter than the name.
  std::vector<wchar_t> name(in.U16() % 300 + 1, L'n');
  name.back() = L'\0';
  KORVAL_FUZZ_CHECK(OneOf(image.SetSaveFileName(name.data()), {0, IDB_ERR_BLOCKED, IDB_ERR_XFER_SAVE}));
  std::vector<wchar_t> buffer(in.U16() % 300 + 1);
  KORVAL_FUZZ_CHECK(OneOf(image.GetSaveFileName(buffer.data(), static_cast<KULONG>(buffer.size())),
                          {0, IDB_ERR_BLOCKED, IDB_ERR_XFER_SAVE}));
}

void HandOut(XferImageData& image) {
  // A value that is neither null nor a block: if DetachDIB returned without writing the handle,
  // the code below would take it for a real one and lock it.
  void* handle = reinterpret_cast<void*>(1);
  const KULONG result = image.DetachDIB(&handle);
  KORVAL_FUZZ_CHECK(OneOf(result, {0, IDB_ERR_BLOCKED, IDB_ERR_NO_IMAGE, IDB_ERR_DIB_LINE_ALLOC, IDB_ERR_XFER_MAP}));
  if (handle != nullptr) {
    // A handle may arrive together with IDB_ERR_BLOCKED. It belongs to this function all the same
    // and is freed below.
    KORVAL_FUZZ_CHECK(result == 0 || result == IDB_ERR_BLOCKED);
    const auto* bytes = static_cast<const unsigned char*>(korval_global_lock(handle));
    KORVAL_FUZZ_CHECK(bytes[0] == 40);
    korval_global_unlock(handle);
    korval_global_free(handle);
  }
}

void Save(XferImageData& image, FuzzEnv& env) {
  const KULONG result = image.SaveToFile(L"/fuzz/out.bmp");
  KORVAL_FUZZ_CHECK(OneOf(result, {0, IDB_ERR_BLOCKED, IDB_ERR_NO_IMAGE, IDB_ERR_XFER_SAVE, IDB_ERR_XFER_STORAGE,
                                   IDB_ERR_XFER_MAP}));
  const std::string* file = env.FileAt("/fuzz/out.bmp");
  KORVAL_FUZZ_CHECK(env.file_count() == (file != nullptr ? 1u : 0u));  // no temporary file left
  if (result == 0) {
    const XFER_IMAGE_PROPERTY p = ShapeOf(image).property;
    KORVAL_FUZZ_CHECK(file != nullptr && file->size() >= 54 && (*file)[0] == 'B' && (*file)[1] == 'M');
    // The 54 bytes are the 14 of the file header and the 40 of the info header. A palette adds
    // more, hence a lower bound and not an exact size.
    KORVAL_FUZZ_CHECK(file->size() >= 54 + std::uint64_t{p.BytesPerLine} * p.Height);
  }
  // The file count check above expects at most this one file, so the output must be gone before
  // the next Save.
  env.Clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzEnv env(kAllocationLimit);
  korval::platform::ScopedEnv scoped(&env);
  FuzzInput in(data, size);
  // Declared after the Env and its scope, so it is destroyed first, while that Env is still in
  // place for the release of its storage.
  XferImageData image;
  for (int operation = 0; operation < kMaxOperations && !in.empty(); ++operation) {
    switch (in.U8() % 16) {
      case 0:
      case 1:
        Allocate(image, in);
        break;
      case 2:
      case 3:
        WriteLines(image, in);
        break;
      case 4:
        ReadLines(image, in);
        break;
      case 5:
        AddressRow(image, in);
        break;
      case 6:
        SaveName(image, in);
        break;
      case 7:
        HandOut(image);
        break;
      case 8:
        Save(image, env);
        break;
      case 9:
        image.SetCompleteFlag(in.U8() & 1);
        break;
      case 10:
        image.SetSwapFlag(in.U8() & 1);
        image.SetBottomUpFlag(in.U8() & 1);
        break;
      case 11:
        KORVAL_FUZZ_CHECK(image.GetProperty(nullptr) == IDB_ERR_XFER_PROPERTY_ARG);
        break;
      case 12:
        image.CloseStorage();
        break;
      case 13:
        KORVAL_FUZZ_CHECK(OneOf(image.MapStorage(), {0, IDB_ERR_XFER_STORAGE}));
        break;
      case 14:
        image.UnmapStorage();
        break;
      // Only the value 15 comes here, and it needs the exact byte 0xA5 next: about one operation
      // in 4096 on random input.
      default:
        // Rarely: the abort flag, which every later operation must respect.
        if (in.U8() == 0xA5) {
          image.SetAbortFlag();
          KORVAL_FUZZ_CHECK(image.IsAborted());
        }
        break;
    }
  }
  return 0;
}
