// CoreImageData: one whole image in one block of memory, filled from its
// start by one thread while others read any stretch of it, waiting for bytes
// not yet written. Saved to and loaded from an uncompressed TIFF file.
//
// Thread rule: every member is guarded by the object's own lock, held only
// for one read, write or copy; readers wait outside the lock. The terminate
// flag makes reads, writes, allocation, Save and Load return IDB_ERR_BLOCKED
// and releases a waiting reader within one 30 ms poll.
#ifndef KORVAL_CORE_IMAGE_DATA_H_
#define KORVAL_CORE_IMAGE_DATA_H_

#include <cstdint>

#include <korval/critical_section.h>
#include <korval/export.h>
#include <korval/types.h>

// The geometry of a core image.
struct CORE_IMAGE_PROPERTY {
  std::uint32_t ResolutionX;  // dots per inch
  std::uint32_t ResolutionY;  // dots per inch
  std::uint32_t Width;        // pixels per line
  std::uint32_t Height;       // lines
  std::uint32_t Reserved1;    // kept for the caller, never saved
  std::uint32_t Reserved2;    // kept for the caller, never saved
  std::uint16_t SamplesPerPixel;  // 1 or 3
  std::uint16_t BitsPerSample;    // 16: two bytes per sample; else one byte
};
static_assert(sizeof(CORE_IMAGE_PROPERTY) == 28, "CORE_IMAGE_PROPERTY must keep its field sizes");

class KORVAL_API CoreImageData {
 public:
  CoreImageData();
  ~CoreImageData();
  CoreImageData(const CoreImageData&) = delete;
  CoreImageData& operator=(const CoreImageData&) = delete;

  // Frees the buffer; size and write point become 0, the property stays.
  void Free();
  void GetCoreImageProperty(CORE_IMAGE_PROPERTY* property);
  // Stores the property. When height, width, samples or bits differ from
  // the stored geometry (or the buffer does not match it), allocates a new
  // uninitialised buffer: 0, IDB_ERR_BLOCKED (terminate set; old buffer
  // kept), IDB_ERR_CORE_ALLOC (allocation failed or the byte count does
  // not fit 32 bits; object left empty).
  KULONG SetCoreImageProperty(const CORE_IMAGE_PROPERTY& property);
  void GetBufferSize(KULONG* size);
  void ResetWritePoint();
  // Declares the whole buffer written.
  void SetWritePoint();
  void GetWritePoint(KULONG* write_point);
  // Copies `count` bytes from `offset`, waiting up to the read bound
  // (100000 ms) until they are written: 0, IDB_ERR_CORE_RANGE,
  // IDB_ERR_CORE_TIMEOUT, IDB_ERR_BLOCKED, IDB_ERR_NULL_ARGUMENT.
  KULONG ReadBuffer(unsigned char* destination, KULONG offset, KULONG count);
  // Copies `count` bytes to `offset`, which may lie anywhere from 0 to the
  // write point: 0, IDB_ERR_CORE_RANGE, IDB_ERR_BLOCKED,
  // IDB_ERR_NULL_ARGUMENT.
  KULONG WriteBuffer(unsigned char* const source, KULONG offset, KULONG count);
  // -1: no buffer; 0: complete; 1: a buffer exists but is not complete.
  int CheckBuffer();
  // Clears the buffer and the write point: 0, or IDB_ERR_CORE_RANGE.
  KULONG ZeroSetBuffer();
  // Writes the complete image as a TIFF file, replacing `file_name` only
  // when the whole file was written: 0, IDB_ERR_BLOCKED, IDB_ERR_CORE_SAVE.
  KULONG Save(const wchar_t* file_name);
  // Reads a TIFF file: 0, IDB_ERR_BLOCKED, IDB_ERR_CORE_FILE_MISSING,
  // IDB_ERR_CORE_LOAD, IDB_ERR_CORE_ALLOC.
  KULONG Load(const wchar_t* file_name);
  void SetTerminate(int terminate);

 private:
  KULONG AllocateBuffer() KORVAL_REQUIRES(m_Lock);
  int GetTerminate();
  void Lock() KORVAL_ACQUIRE(m_Lock);
  void Unlock() KORVAL_RELEASE(m_Lock);

  CORE_IMAGE_PROPERTY m_Property KORVAL_GUARDED_BY(m_Lock);
  KULONG m_BufferSize KORVAL_GUARDED_BY(m_Lock);
  unsigned char* m_Buffer KORVAL_GUARDED_BY(m_Lock);
  KULONG m_WritePoint KORVAL_GUARDED_BY(m_Lock);
  CCriticalSection m_Lock;
  KULONG m_ReadWaitBound KORVAL_GUARDED_BY(m_Lock);
  int m_Terminate KORVAL_GUARDED_BY(m_Lock);
};

#endif  // KORVAL_CORE_IMAGE_DATA_H_
