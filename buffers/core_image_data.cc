// The in-memory part of CoreImageData: the buffer, its write point, the
// waiting read and the range rules. Save and Load are in core_image_file.cc.
#include <korval/core_image_data.h>

#include <cstdint>
#include <cstring>

#include <korval/result_codes.h>

#include "buffers/core_image_geometry.h"
#include "frame/section_guard.h"
#include "platform/allocation.h"
#include "platform/env.h"

namespace {

using korval::SectionGuard;

constexpr KULONG kReadWaitBoundMs = 100000;
constexpr std::uint32_t kReadPollMs = 30;

// Whether [offset, offset + count) lies inside a buffer of `size` bytes,
// computed without overflow; `*end` receives offset + count when it does.
bool StretchFits(KULONG offset, KULONG count, KULONG size, KULONG* end) {
  std::uint64_t stretch_end = std::uint64_t{offset} + count;
  if (stretch_end > size) return false;
  *end = static_cast<KULONG>(stretch_end);
  return true;
}

}  // namespace

CoreImageData::CoreImageData()
    : m_Property{},
      m_BufferSize(0),
      m_Buffer(nullptr, &korval::platform::Deallocate),
      m_WritePoint(0),
      m_ReadWaitBound(kReadWaitBoundMs),
      m_Terminate(0) {}

// The buffer goes back to the allocator with the unique_ptr; freeing
// cannot throw.
CoreImageData::~CoreImageData() = default;

void CoreImageData::Lock() { m_Lock.Lock(); }

void CoreImageData::Unlock() { m_Lock.Unlock(); }

void CoreImageData::Free() {
  SectionGuard hold(m_Lock);
  FreeLocked();
}

void CoreImageData::FreeLocked() {
  m_Buffer.reset();
  m_BufferSize = 0;
  m_WritePoint = 0;
}

void CoreImageData::GetCoreImageProperty(CORE_IMAGE_PROPERTY* property) {
  if (property == nullptr) return;
  SectionGuard hold(m_Lock);
  *property = m_Property;
}

KULONG CoreImageData::SetCoreImageProperty(const CORE_IMAGE_PROPERTY& property) {
  SectionGuard hold(m_Lock);
  bool geometry_changed = !korval::buffers::SameGeometry(property, m_Property);
  m_Property = property;
  if (!geometry_changed) {
    // The same geometry keeps the buffer and its contents, but only when
    // the buffer really is the one the geometry needs; after a failed or
    // refused allocation (or Free) a repeat must allocate.
    KULONG needed = 0;
    bool fits = korval::buffers::CoreImageByteCount(m_Property, &needed);
    bool matches = fits && needed == m_BufferSize && (needed == 0 || m_Buffer != nullptr);
    if (matches) return 0;
  }
  return AllocateBuffer();
}

KULONG CoreImageData::AllocateBuffer() {
  if (m_Terminate != 0) return IDB_ERR_BLOCKED;
  FreeLocked();
  KULONG size = 0;
  // A byte count beyond 32 bits would wrap to a buffer too small for the
  // image; refuse it instead.
  if (!korval::buffers::CoreImageByteCount(m_Property, &size)) return IDB_ERR_CORE_ALLOC;
  if (size == 0) return 0;
  korval::platform::UniqueBlock<> block = korval::platform::AllocateBlock(size);
  if (!block) return IDB_ERR_CORE_ALLOC;
  m_Buffer.reset(block.release());
  m_BufferSize = size;
  return 0;
}

void CoreImageData::GetBufferSize(KULONG* size) {
  if (size == nullptr) return;
  SectionGuard hold(m_Lock);
  *size = m_BufferSize;
}

void CoreImageData::ResetWritePoint() {
  SectionGuard hold(m_Lock);
  m_WritePoint = 0;
}

void CoreImageData::SetWritePoint() {
  SectionGuard hold(m_Lock);
  m_WritePoint = m_BufferSize;
}

void CoreImageData::GetWritePoint(KULONG* write_point) {
  if (write_point == nullptr) return;
  SectionGuard hold(m_Lock);
  *write_point = m_WritePoint;
}

KULONG CoreImageData::ReadBuffer(unsigned char* destination, KULONG offset, KULONG count) {
  if (destination == nullptr && count != 0) return IDB_ERR_NULL_ARGUMENT;
  KULONG end = 0;
  KULONG bound = 0;
  {
    SectionGuard hold(m_Lock);
    if (!StretchFits(offset, count, m_BufferSize, &end)) return IDB_ERR_CORE_RANGE;
    bound = m_ReadWaitBound;
  }
  // Each poll looks at the write point and the terminate flag in one hold
  // and, once the bytes are there, copies them in the same hold, checking
  // the range again: a geometry change, Load or Free on another thread may
  // have replaced the buffer since the last poll.
  std::uint64_t waited = 0;
  for (;;) {
    {
      SectionGuard hold(m_Lock);
      if (m_Terminate != 0) return IDB_ERR_BLOCKED;
      if (m_Buffer == nullptr || end > m_BufferSize) return IDB_ERR_CORE_RANGE;
      if (m_WritePoint >= end) {
        if (count != 0) std::memcpy(destination, m_Buffer.get() + offset, count);
        return 0;
      }
    }
    korval::platform::Sleep(kReadPollMs);
    waited += kReadPollMs;
    if (waited > bound) return IDB_ERR_CORE_TIMEOUT;
  }
}

KULONG CoreImageData::WriteBuffer(unsigned char* const source, KULONG offset, KULONG count) {
  if (source == nullptr && count != 0) return IDB_ERR_NULL_ARGUMENT;
  // Check and copy in one hold, so the range cannot change in between.
  SectionGuard hold(m_Lock);
  if (m_Terminate != 0) return IDB_ERR_BLOCKED;
  KULONG end = 0;
  // A write may rewrite bytes already written or continue exactly at the
  // write point, but never leave a gap.
  if (!StretchFits(offset, count, m_BufferSize, &end) || offset > m_WritePoint) return IDB_ERR_CORE_RANGE;
  if (m_Buffer == nullptr) return IDB_ERR_CORE_RANGE;
  if (count != 0) std::memcpy(m_Buffer.get() + offset, source, count);
  if (end > m_WritePoint) m_WritePoint = end;
  return 0;
}

int CoreImageData::CheckBuffer() {
  SectionGuard hold(m_Lock);
  if (m_Buffer == nullptr) return -1;
  return m_BufferSize > 0 && m_WritePoint == m_BufferSize ? 0 : 1;
}

KULONG CoreImageData::ZeroSetBuffer() {
  SectionGuard hold(m_Lock);
  if (m_Buffer == nullptr) return IDB_ERR_CORE_RANGE;
  std::memset(m_Buffer.get(), 0, m_BufferSize);
  m_WritePoint = 0;
  return 0;
}

void CoreImageData::SetTerminate(int terminate) {
  SectionGuard hold(m_Lock);
  m_Terminate = terminate;
}

int CoreImageData::GetTerminate() {
  SectionGuard hold(m_Lock);
  return m_Terminate;
}
