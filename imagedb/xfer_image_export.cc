// SPDX-License-Identifier: MIT
// XferImageData: the ways a complete image leaves the library whole, as a
// DIB handle (the global block itself) or as a BMP file.
#include <cstring>
#include <string>

#include <korval/result_codes.h>

#include "frame/section_guard.h"
#include "imagedb/dib_header.h"
#include "imagedb/xfer_copy.h"
#include "imagedb/xfer_image_data.h"
#include "platform/allocation.h"
#include "platform/replacing_file.h"
#include "platform/wide_path.h"

using korval::SectionGuard;
namespace platform = korval::platform;

namespace {

// Rows are copied out and written in blocks of about this size; the lock
// is held for one block's copy. 256 KiB stays in the cache from one block
// to the next and its memory is faulted in once: a block the size of the
// page (4 MiB before) was fresh memory for each page saved, a fault per
// 4 KiB on top of the copy, for a few writes fewer (an A4 colour page now
// takes 100 writes).
constexpr std::size_t kSaveBlockBytes = std::size_t{256} << 10;

KULONG RowsPerBlock(KULONG stride, KULONG height) {
  std::size_t rows = stride == 0 ? 1 : kSaveBlockBytes / stride;
  if (rows < 1) rows = 1;
  if (rows > height) rows = height == 0 ? 1 : height;
  return static_cast<KULONG>(rows);
}

}  // namespace

KULONG XferImageData::GetHeaderAddress(unsigned char** address) {
  if (address == nullptr) return IDB_ERR_NULL_ARGUMENT;
  SectionGuard guard(m_Lock);
  unsigned char* row = nullptr;
  KULONG result = LineAddressLocked(0, 0, &row);
  *address = result == 0 ? m_MappedBase : nullptr;
  return result;
}

KULONG XferImageData::DetachDIB(void** handle) {
  if (handle == nullptr) return IDB_ERR_NULL_ARGUMENT;
  *handle = nullptr;
  bool reverse = false;
  {
    SectionGuard guard(m_Lock);
    if (m_AbortFlag) return IDB_ERR_BLOCKED;
    if (!m_CompleteFlag || !m_GlobalBlock) return IDB_ERR_NO_IMAGE;
    // A DIB holds blue, green, red; rows written in red, green, blue order
    // are turned round first.
    reverse = m_SwapFlag == 0 && m_SamplesPerPixel == 3;
  }
  KULONG result = 0;
  if (reverse) {
    result = ReverseSamplesInPlace();
    // An abort still hands the block out; a row that could not be reached
    // (the block unlocked) keeps it here.
    if (result != 0 && result != IDB_ERR_BLOCKED) return result;
  }
  SectionGuard guard(m_Lock);
  if (!m_GlobalBlock) return IDB_ERR_NO_IMAGE;
  UnmapStorageLocked();
  *handle = platform::GlobalHandle(m_GlobalBlock.release());
  return result;
}

KULONG XferImageData::ReverseSamplesInPlace() {
  KULONG stride = 0;
  {
    SectionGuard guard(m_Lock);
    stride = m_Stride;
  }
  platform::UniqueBlock<> buffer = platform::AllocateBlock(stride);
  if (!buffer) return IDB_ERR_DIB_LINE_ALLOC;
  {
    // From here on the rows are taken to hold blue, green, red, even if an
    // abort leaves some of them unturned.
    SectionGuard guard(m_Lock);
    m_SwapFlag = 1;
  }
  // Rows are turned in blocks of about kSaveBlockBytes per hold of the
  // lock, each through the one-row buffer.
  const KULONG rows_per_hold = RowsPerBlock(stride, 0xFFFFFFFFu);
  KULONG result = 0;
  bool done = false;
  for (KULONG first = 0; !done; first += rows_per_hold) {
    SectionGuard guard(m_Lock);
    for (KULONG row = first; row - first < rows_per_hold; ++row) {
      if (row >= m_Height || m_Stride != stride) {
        done = true;
        break;
      }
      unsigned char* address = nullptr;
      result = LineAddressLocked(row, 0, &address);
      if (result != 0) {
        done = true;
        break;
      }
      const KULONG pixel_size = m_BitsPerPixel / 8;
      const auto size = static_cast<std::ptrdiff_t>(pixel_size);
      std::memcpy(buffer.get(), address, stride);
      korval::CopyPixels(m_Width, pixel_size, true, address, size, buffer.get(), size);
      if (m_AbortFlag) {
        result = IDB_ERR_BLOCKED;
        done = true;
        break;
      }
    }
  }
  SectionGuard guard(m_Lock);
  m_BottomUpFlag = 1;
  return result;
}

KULONG XferImageData::SaveToFile(const wchar_t* path) {
  {
    SectionGuard guard(m_Lock);
    if (m_AbortFlag) return IDB_ERR_BLOCKED;
    if (!m_CompleteFlag) return IDB_ERR_NO_IMAGE;
    // The BMP size fields have 32 bits; a larger image is refused before a
    // file exists.
    if (m_TotalSize + korval::kBmpFileHeaderSize > 0xFFFFFFFFu) return IDB_ERR_XFER_SAVE;
  }
  std::string target;
  if (path == nullptr || !platform::WidePathToUtf8(path, &target)) return IDB_ERR_XFER_SAVE;
  unsigned char* header = nullptr;
  if (GetHeaderAddress(&header) != 0) return IDB_ERR_XFER_SAVE;
  platform::ReplacingFile file;
  if (!file.Begin(target)) return IDB_ERR_XFER_SAVE;
  KULONG stride = 0;
  KULONG height = 0;
  {
    SectionGuard guard(m_Lock);
    stride = m_Stride;
    height = m_Height;
  }
  // A block of rows; when that much memory is refused, one row at a time.
  KULONG block_rows = RowsPerBlock(stride, height);
  platform::UniqueBlock<> buffer = platform::AllocateBlock(std::size_t{block_rows} * stride);
  if (!buffer && block_rows > 1) {
    block_rows = 1;
    buffer = platform::AllocateBlock(stride);
  }
  KULONG result = buffer ? WriteBmp(file.file(), buffer.get(), block_rows) : IDB_ERR_XFER_STORAGE;
  if (result == 0 && !file.Commit()) result = IDB_ERR_XFER_SAVE;
  // Not committed: the ReplacingFile removes its file and the old one stays.
  SectionGuard guard(m_Lock);
  RecordSaveFileName(path);
  return result;
}

KULONG XferImageData::WriteBmp(platform::WritableFile* file, unsigned char* block, KULONG block_rows) {
  unsigned char headers[korval::kBmpFileHeaderSize + korval::kInfoHeaderSize + 4 * 256];
  std::size_t header_bytes = 0;
  KULONG stride = 0;
  KULONG height = 0;
  {
    SectionGuard guard(m_Lock);
    unsigned char* row = nullptr;
    if (LineAddressLocked(0, 0, &row) != 0) return IDB_ERR_XFER_SAVE;
    if (!korval::BuildBmpFileHeader(headers, m_TotalSize, m_HeaderSize)) return IDB_ERR_XFER_SAVE;
    // The info header and palette as stored, copied out so that the file is
    // written without holding the lock.
    std::memcpy(headers + korval::kBmpFileHeaderSize, m_MappedBase, m_HeaderSize);
    header_bytes = korval::kBmpFileHeaderSize + m_HeaderSize;
    stride = m_Stride;
    height = m_Height;
  }
  if (!file->Write(headers, header_bytes)) return IDB_ERR_XFER_SAVE;
  // Rows in storage order: the bottom row of the picture first.
  for (KULONG first = 0; first < height; first += block_rows) {
    const KULONG rows = height - first < block_rows ? height - first : block_rows;
    {
      SectionGuard guard(m_Lock);
      if (m_AbortFlag) return IDB_ERR_BLOCKED;
      if (m_Stride != stride || m_Height != height) return IDB_ERR_XFER_MAP;
      for (KULONG i = 0; i < rows; ++i) {
        unsigned char* address = nullptr;
        if (KULONG result = LineAddressLocked(first + i, 0, &address); result != 0) return result;
        std::memcpy(block + std::size_t{i} * stride, address, stride);
      }
    }
    if (!file->Write(block, std::size_t{rows} * stride)) return IDB_ERR_XFER_SAVE;
  }
  return 0;
}
