// SPDX-License-Identifier: MIT
// Fuzzes CoreImageData::Load on arbitrary file bytes. A file that loads
// must give a complete buffer holding exactly the file's bytes from the
// data offset on, and must survive a round trip: saved and loaded again it
// gives the same geometry, resolutions and bytes. A file that is refused
// leaves the object without a buffer.
#include <cstdint>
#include <cstring>
#include <vector>

#include <korval/core_image_data.h>
#include <korval/result_codes.h>

#include "buffers/core_image_geometry.h"
#include "buffers/tiff_reader.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_env.h"

namespace {

using korval::fuzz::FuzzEnv;
using korval::fuzz::OneOf;

constexpr std::size_t kAllocationLimit = 64u << 20;

std::vector<unsigned char> BufferOf(CoreImageData& image) {
  KULONG size = 0;
  image.GetBufferSize(&size);
  std::vector<unsigned char> bytes(size);
  if (size != 0) KORVAL_FUZZ_CHECK(image.ReadBuffer(bytes.data(), 0, size) == 0);
  return bytes;
}

bool SameProperty(const CORE_IMAGE_PROPERTY& a, const CORE_IMAGE_PROPERTY& b) {
  return korval::buffers::SameGeometry(a, b) && a.ResolutionX == b.ResolutionX && a.ResolutionY == b.ResolutionY;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzEnv env(kAllocationLimit);
  korval::platform::ScopedEnv scoped(&env);
  env.PutFile("/fuzz/in.tif", data, size);

  CoreImageData image;
  const KULONG loaded = image.Load(L"/fuzz/in.tif");
  KORVAL_FUZZ_CHECK(OneOf(loaded, {0, IDB_ERR_CORE_LOAD, IDB_ERR_CORE_ALLOC}));
  CORE_IMAGE_PROPERTY property;
  image.GetCoreImageProperty(&property);
  KORVAL_FUZZ_CHECK(property.Reserved1 == 0 && property.Reserved2 == 0);
  if (loaded != 0) {
    KORVAL_FUZZ_CHECK(image.CheckBuffer() == -1);
    return 0;
  }

  // The buffer is the image's byte count, complete, and holds the file's
  // bytes from the data offset on.
  KULONG expected_size = 0;
  KORVAL_FUZZ_CHECK(korval::buffers::CoreImageByteCount(property, &expected_size));
  std::vector<unsigned char> bytes = BufferOf(image);
  KORVAL_FUZZ_CHECK(bytes.size() == expected_size);
  KORVAL_FUZZ_CHECK(image.CheckBuffer() == (expected_size == 0 ? -1 : 0));
  if (expected_size != 0) {
    std::unique_ptr<korval::platform::ReadableFile> file;
    KORVAL_FUZZ_CHECK(env.OpenReadable("/fuzz/in.tif", &file) == korval::platform::FileStatus::kOk);
    korval::buffers::CoreTiffDirectory directory;
    KORVAL_FUZZ_CHECK(korval::buffers::ReadCoreTiffDirectory(file.get(), &directory));
    KORVAL_FUZZ_CHECK(std::uint64_t{directory.data_offset} + expected_size <= size);
    KORVAL_FUZZ_CHECK(std::memcmp(bytes.data(), data + directory.data_offset, expected_size) == 0);
  }

  // Round trip. A colour image that is not three samples of 8 or 16 bits,
  // and an image without pixels, are refused by Save.
  const KULONG saved = image.Save(L"/fuzz/out.tif");
  KORVAL_FUZZ_CHECK(OneOf(saved, {0, IDB_ERR_CORE_SAVE}));
  KORVAL_FUZZ_CHECK(env.FileAt("/fuzz/in.tif") != nullptr && env.file_count() == (saved == 0 ? 2u : 1u));
  if (saved != 0) return 0;
  CoreImageData again;
  KORVAL_FUZZ_CHECK(again.Load(L"/fuzz/out.tif") == 0);
  CORE_IMAGE_PROPERTY reloaded;
  again.GetCoreImageProperty(&reloaded);
  KORVAL_FUZZ_CHECK(SameProperty(property, reloaded));
  KORVAL_FUZZ_CHECK(BufferOf(again) == bytes);
  return 0;
}
