// SPDX-License-Identifier: MIT
// CoreImageData::Save and CoreImageData::Load: the core image as a
// little-endian, uncompressed, single-strip TIFF file.
#include <cstdint>
#include <memory>
#include <string>

#include <korval/core_image_data.h>
#include <korval/result_codes.h>

#include "buffers/core_image_geometry.h"
#include "buffers/tiff_reader.h"
#include "buffers/tiff_writer.h"
#include "frame/section_guard.h"
#include "platform/env.h"
#include "platform/replacing_file.h"
#include "platform/wide_path.h"
#include "platform/file_error.h"

namespace {

using korval::SectionGuard;

CORE_IMAGE_PROPERTY PropertyFromDirectory(const korval::buffers::CoreTiffDirectory& directory) {
  CORE_IMAGE_PROPERTY property = {};
  property.ResolutionX = directory.resolution_x;
  property.ResolutionY = directory.resolution_y;
  property.Width = directory.width;
  property.Height = directory.height;
  // The reader refused depths per sample that do not fit 16 bits.
  if (directory.bits_per_pixel >= 24) {
    property.SamplesPerPixel = 3;
    property.BitsPerSample = static_cast<std::uint16_t>(directory.bits_per_pixel / 3);
  } else {
    property.SamplesPerPixel = 1;
    property.BitsPerSample = static_cast<std::uint16_t>(directory.bits_per_pixel);
  }
  return property;
}

}  // namespace

KULONG CoreImageData::Save(const wchar_t* file_name) {
  korval::platform::FileErrorScope file_error;  // errno on return: the cause of a failure
  if (GetTerminate() != 0) return IDB_ERR_BLOCKED;
  // Take the image as it is now, in one hold: it must be complete, and the
  // header is built from exactly this geometry.
  CORE_IMAGE_PROPERTY property;
  KULONG size = 0;
  {
    SectionGuard hold(m_Lock);
    if (m_Buffer == nullptr || m_BufferSize == 0 || m_WritePoint != m_BufferSize) return IDB_ERR_CORE_SAVE;
    property = m_Property;
    size = m_BufferSize;
  }
  korval::buffers::CoreTiffHeader header;
  if (!korval::buffers::BuildCoreTiffHeader(property, size, &header)) return IDB_ERR_CORE_SAVE;

  std::string path;
  if (!korval::platform::WidePathToUtf8(file_name, &path)) return IDB_ERR_CORE_SAVE;
  // The file is written beside the target and renamed over it only when
  // complete, so a failed save leaves the old file as it was.
  korval::platform::ReplacingFile file;
  if (!file.Begin(path)) return IDB_ERR_CORE_SAVE;
  if (!file.file()->Write(header.bytes.data(), header.size)) return IDB_ERR_CORE_SAVE;
  {
    SectionGuard hold(m_Lock);
    // Another thread may have changed the image since the header was made.
    bool unchanged = m_Buffer != nullptr && m_BufferSize == size && m_WritePoint == size &&
                     korval::buffers::SameGeometry(m_Property, property);
    if (!unchanged) return IDB_ERR_CORE_SAVE;
    if (!file.file()->Write(m_Buffer.get(), size)) return IDB_ERR_CORE_SAVE;
  }
  return file.Commit() ? 0 : IDB_ERR_CORE_SAVE;
}

KULONG CoreImageData::Load(const wchar_t* file_name) {
  korval::platform::FileErrorScope file_error;  // errno on return: the cause of a failure
  if (GetTerminate() != 0) return IDB_ERR_BLOCKED;
  korval::platform::Env* env = korval::platform::CurrentEnv();
  std::string path;
  if (!korval::platform::WidePathToUtf8(file_name, &path) || !env->PathExists(path)) {
    return IDB_ERR_CORE_FILE_MISSING;
  }
  std::unique_ptr<korval::platform::ReadableFile> file;
  if (env->OpenReadable(path, &file) != korval::platform::FileStatus::kOk) return IDB_ERR_CORE_LOAD;
  korval::buffers::CoreTiffDirectory directory;
  std::uint64_t file_size = 0;
  if (!korval::buffers::ReadCoreTiffDirectory(file.get(), &directory) || !file->Size(&file_size)) {
    return IDB_ERR_CORE_LOAD;
  }

  // From here the lock is held until the buffer is filled, so no reader
  // sees a half-loaded image.
  SectionGuard hold(m_Lock);
  m_Property = PropertyFromDirectory(directory);
  if (m_Terminate == 0) {
    // Never allocate for data the file does not hold: a short file ends
    // like a short read, with the new property and no buffer.
    KULONG needed = 0;
    if (korval::buffers::CoreImageByteCount(m_Property, &needed) &&
        std::uint64_t{directory.data_offset} + needed > file_size) {
      FreeLocked();
      return IDB_ERR_CORE_LOAD;
    }
  }
  KULONG result = AllocateBuffer();
  if (result != 0) return result;
  if (m_BufferSize == 0) return 0;  // an image without pixels: nothing to read
  std::size_t got = 0;
  if (!file->Seek(directory.data_offset) || !file->Read(m_Buffer.get(), m_BufferSize, &got) || got != m_BufferSize) {
    FreeLocked();
    return IDB_ERR_CORE_LOAD;
  }
  m_WritePoint = m_BufferSize;
  WakeReaders();
  return 0;
}
