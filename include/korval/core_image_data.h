// SPDX-License-Identifier: MIT
/// @file
/// CoreImageData: one whole image in one block of memory, filled from its
/// start by one thread while others read any stretch of it, waiting for bytes
/// not yet written. Saved to and loaded from an uncompressed TIFF file.
///
/// Thread rule: every member is guarded by the object's own lock, held only
/// for one read, write or copy; readers wait outside the lock, and every
/// change a reader may be waiting for (a write, a write point, the
/// terminate flag, a new or freed buffer) wakes it at once. The terminate
/// flag makes reads, writes, allocation, Save and Load return IDB_ERR_BLOCKED
/// and releases a waiting reader (within one 30 ms poll at the latest).
#ifndef KORVAL_CORE_IMAGE_DATA_H_
#define KORVAL_CORE_IMAGE_DATA_H_

#include <cstdint>
#include <memory>

#include <korval/critical_section.h>
#include <korval/export.h>
#include <korval/types.h>

/// The geometry of a core image.
struct CORE_IMAGE_PROPERTY {
  std::uint32_t ResolutionX;  ///< dots per inch
  std::uint32_t ResolutionY;  ///< dots per inch
  std::uint32_t Width;        ///< pixels per line
  std::uint32_t Height;       ///< lines
  std::uint32_t Reserved1;    ///< kept for the caller, never saved
  std::uint32_t Reserved2;    ///< kept for the caller, never saved
  std::uint16_t SamplesPerPixel;  ///< 1 or 3
  std::uint16_t BitsPerSample;    ///< 16: two bytes per sample; else one byte
};
static_assert(sizeof(CORE_IMAGE_PROPERTY) == 28, "CORE_IMAGE_PROPERTY must keep its field sizes");

namespace korval::platform {
class WakeEvent;
}

/// One whole image in memory; see the file description. Every member may be
/// called from any thread and stores no failure anywhere: results are only
/// returned. Offsets and counts are in bytes of the buffer, which holds the
/// lines top to bottom, each `Width * SamplesPerPixel` samples of one byte
/// (two bytes for 16 bits per sample), without padding.
class KORVAL_API CoreImageData {
 public:
  /// An empty image: no buffer, a zero property, the terminate flag clear.
  CoreImageData();
  /// Frees the buffer; no thread may still wait in ReadBuffer().
  ~CoreImageData();
  CoreImageData(const CoreImageData&) = delete;
  CoreImageData& operator=(const CoreImageData&) = delete;

  /// Frees the buffer; size and write point become 0, the property stays.
  void Free();
  /// Copies the property out (nothing when `property` is null).
  void GetCoreImageProperty(CORE_IMAGE_PROPERTY* property);
  /// Stores the property. When height, width, samples or bits differ from
  /// the stored geometry, or the buffer does not match it (an earlier
  /// allocation failed or was refused, or the buffer was freed), allocates
  /// a new uninitialised buffer with the write point at 0. Returns 0,
  /// IDB_ERR_BLOCKED (terminate set; the old buffer is kept) or
  /// IDB_ERR_CORE_ALLOC (allocation failed or the byte count does not fit
  /// 32 bits; the object is left without a buffer). The property is stored
  /// in every case.
  KULONG SetCoreImageProperty(const CORE_IMAGE_PROPERTY& property);
  /// Writes the buffer size in bytes (nothing when `size` is null).
  void GetBufferSize(KULONG* size);
  /// Puts the write point back to 0, so that readers wait again for every
  /// byte; the bytes themselves stay.
  void ResetWritePoint();
  /// Declares the whole buffer written.
  void SetWritePoint();
  /// Writes the write point (nothing when `write_point` is null).
  void GetWritePoint(KULONG* write_point);
  /// Copies `count` bytes from `offset`, waiting up to the read bound
  /// (100000 ms, polled every 30 ms) until they are written. Returns 0,
  /// IDB_ERR_CORE_RANGE (the stretch does not fit the buffer, or no longer
  /// fits it when it is copied), IDB_ERR_CORE_TIMEOUT, IDB_ERR_BLOCKED or
  /// IDB_ERR_NULL_ARGUMENT (null destination, non-zero count); nothing is
  /// copied on failure.
  KULONG ReadBuffer(unsigned char* destination, KULONG offset, KULONG count);
  /// Copies `count` bytes to `offset`, which may lie anywhere from 0 to the
  /// write point; the write point moves to the end of the stretch when that
  /// lies beyond it. Returns 0, IDB_ERR_CORE_RANGE, IDB_ERR_BLOCKED or
  /// IDB_ERR_NULL_ARGUMENT; nothing is changed on failure.
  KULONG WriteBuffer(const unsigned char* source, KULONG offset, KULONG count);
  /// -1: no buffer; 0: complete; 1: a buffer exists but is not complete.
  int CheckBuffer();
  /// Clears the buffer and the write point: 0, or IDB_ERR_CORE_RANGE when
  /// there is no buffer.
  KULONG ZeroSetBuffer();
  /// Writes the complete image as a TIFF file: 0, IDB_ERR_BLOCKED or
  /// IDB_ERR_CORE_SAVE (also for a colour image that is not three samples of
  /// 8 or 16 bits). The file is written beside `file_name` and renamed over
  /// it only when complete, so on failure the old file stays and no
  /// temporary file remains. The new file gets the permissions of a plain
  /// create (0666 less the umask); a symbolic link at `file_name` is
  /// replaced, not followed. After a failure errno holds the operating
  /// system's error of the file operation that failed (ENOSPC, EACCES, ...),
  /// or 0 when none failed.
  KULONG Save(const wchar_t* file_name);
  /// Reads an uncompressed single-image TIFF file into the property and a
  /// complete buffer: 0, IDB_ERR_BLOCKED, IDB_ERR_CORE_FILE_MISSING,
  /// IDB_ERR_CORE_LOAD or IDB_ERR_CORE_ALLOC. Once the directory has been
  /// accepted the property is replaced, also when the data then fails.
  /// After a failure errno holds the operating system's error of the file
  /// operation that failed (ENOENT, EACCES, EISDIR, ...), or 0 when none
  /// failed (a malformed file).
  KULONG Load(const wchar_t* file_name);
  /// Sets (non-zero) or clears the terminate flag; see the file description.
  void SetTerminate(int terminate);

 private:
  KULONG AllocateBuffer() KORVAL_REQUIRES(m_Lock);
  void FreeLocked() KORVAL_REQUIRES(m_Lock);
  // Wakes a waiting ReadBuffer so that it checks the image again; called
  // after every change of the buffer, its write point or the terminate flag.
  void WakeReaders();
  int GetTerminate();
  void Lock() KORVAL_ACQUIRE(m_Lock);
  void Unlock() KORVAL_RELEASE(m_Lock);

  CORE_IMAGE_PROPERTY m_Property KORVAL_GUARDED_BY(m_Lock);
  KULONG m_BufferSize KORVAL_GUARDED_BY(m_Lock);
  // The block comes from the library's allocator and goes back to it.
  std::unique_ptr<unsigned char[], void (*)(void*)> m_Buffer KORVAL_GUARDED_BY(m_Lock);
  KULONG m_WritePoint KORVAL_GUARDED_BY(m_Lock);
  CCriticalSection m_Lock;
  KULONG m_ReadWaitBound KORVAL_GUARDED_BY(m_Lock);
  int m_Terminate KORVAL_GUARDED_BY(m_Lock);
  // Thread-safe by itself; null when it could not be created (reads then
  // only sleep between polls).
  std::unique_ptr<korval::platform::WakeEvent> m_Wake;
};

#endif  // KORVAL_CORE_IMAGE_DATA_H_
