// SPDX-License-Identifier: MIT
#include "ipm/ipm_file.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include <korval/result_codes.h>

#include "ipm/ipm_codec.h"
#include "ipm/ipm_key_table.h"
#include "platform/allocation.h"
#include "platform/env.h"
#include "platform/wide_path.h"

namespace korval::ipm {

namespace {

constexpr std::size_t kFirstReadBytes = 4096;

// Reads the whole file into `*data`, growing the block as needed.
bool ReadWholeFile(platform::ReadableFile* file, platform::UniqueBlock<unsigned char>* data, std::size_t* size) {
  std::uint64_t expected = 0;
  if (!file->Size(&expected)) expected = 0;
  // One byte more than the expected size, so that the end of the file is
  // seen without a second block in the usual case.
  std::size_t capacity = expected < std::numeric_limits<std::size_t>::max() - 1
                             ? static_cast<std::size_t>(expected) + 1
                             : std::numeric_limits<std::size_t>::max();
  if (capacity < kFirstReadBytes) capacity = kFirstReadBytes;
  platform::UniqueBlock<unsigned char> block = platform::AllocateBlock(capacity);
  if (!block) return false;
  std::size_t used = 0;
  for (;;) {
    if (used == capacity) {
      if (capacity > std::numeric_limits<std::size_t>::max() / 2) return false;
      platform::UniqueBlock<unsigned char> larger = platform::AllocateBlock(capacity * 2);
      if (!larger) return false;
      std::memcpy(larger.get(), block.get(), used);
      block = std::move(larger);
      capacity *= 2;
    }
    std::size_t want = capacity - used;
    std::size_t got = 0;
    if (!file->Read(block.get() + used, want, &got)) return false;
    used += got;
    if (got < want) break;  // end of file
  }
  *data = std::move(block);
  *size = used;
  return true;
}

}  // namespace

KULONG ReadIpmAnchor(ParamDB& db, wchar_t (&anchor)[kIpmPathChars], std::size_t* length) {
  int count = 0;
  KULONG result = db.GetParam(kIpmAnchorParameter, anchor, static_cast<int>(kIpmPathChars), &count);
  if (result != 0) return result;
  // A path without a zero within its count is used up to its count.
  std::size_t limit = count > 0 ? static_cast<std::size_t>(count) : 0;
  if (limit > kIpmPathChars) limit = kIpmPathChars;
  std::size_t used = 0;
  while (used < limit && anchor[used] != L'\0') ++used;
  *length = used;
  return 0;
}

KULONG JoinIpmPath(const wchar_t* anchor, std::size_t length, const wchar_t* name, std::string* path) {
  if (name == nullptr) return PDB_ERR_NULL_ARGUMENT;
  std::size_t name_length = std::wcslen(name);
  std::size_t folder_length = length;
  bool separator = false;
  for (std::size_t i = length; i > 0; --i) {
    if (anchor[i - 1] == L'/' || anchor[i - 1] == L'\\') {
      folder_length = i - 1;
      separator = true;
      break;
    }
  }
  std::size_t joined_length = folder_length + (separator ? 1 : 0) + name_length;
  if (joined_length > kIpmPathChars - 1) return PDB_ERR_IPM_FILE;
  // The separator of the joined path is '/', whichever one the anchor used.
  wchar_t joined[kIpmPathChars];
  std::wmemcpy(joined, anchor, folder_length);
  if (separator) joined[folder_length] = L'/';
  std::wmemcpy(joined + folder_length + (separator ? 1 : 0), name, name_length);
  joined[joined_length] = L'\0';
  try {
    if (!platform::WidePathToUtf8(joined, path)) return PDB_ERR_IPM_FILE;
  } catch (const std::bad_alloc&) {
    return PDB_ERR_IPM_FILE;
  }
  return 0;
}

KULONG ReadIpmText(const std::string& path, platform::IniText* text) {
  std::unique_ptr<platform::ReadableFile> file;
  if (platform::CurrentEnv()->OpenReadable(path, &file) != platform::FileStatus::kOk) return PDB_ERR_IPM_FILE;
  platform::UniqueBlock<unsigned char> data;
  std::size_t size = 0;
  // A read error is no end of file: a text cut short would be loaded as if
  // it were whole.
  if (!ReadWholeFile(file.get(), &data, &size)) return PDB_ERR_IPM_FILE;
  file.reset();
  ComplementBytes(data.get(), size);
  if (!text->Parse(data.get(), size)) return PDB_ERR_IPM_FILE;
  return 0;
}

}  // namespace korval::ipm
