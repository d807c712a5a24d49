// SPDX-License-Identifier: MIT
// The in-memory part of CoreImageData: the buffer, its write point, the
// waiting read and the range rules. Save and Load are in core_image_file.cc.
#include <korval/core_image_data.h>

#include <cstdint>
#include <cstring>
#include <new>

#include <korval/result_codes.h>

#include "buffers/core_image_geometry.h"
#include "frame/section_guard.h"
#include "platform/allocation.h"
#include "platform/poll_wait.h"
#include "platform/wake_event.h"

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
      m_Terminate(0),
      m_Wake(new (std::nothrow) korval::platform::WakeEvent) {}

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
  WakeReaders();
}

void CoreImageData::WakeReaders() {
  if (m_Wake) m_Wake->Notify();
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
  WakeReaders();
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
  WakeReaders();
}

void CoreImageData::SetWritePoint() {
  SectionGuard hold(m_Lock);
  m_WritePoint = m_BufferSize;
  WakeReaders();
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
  // Only whole poll intervals count toward the bound; a wake whose check
  // fails waits out the rest of its interval.
  KULONG result = 0;
  auto poll = [&]() -> bool {
    SectionGuard hold(m_Lock);
    if (m_Terminate != 0) {
      result = IDB_ERR_BLOCKED;
      return true;
    }
    if (m_Buffer == nullptr || end > m_BufferSize) {
      result = IDB_ERR_CORE_RANGE;
      return true;
    }
    if (m_WritePoint < end) return false;
    if (count != 0) std::memcpy(destination, m_Buffer.get() + offset, count);
    result = 0;
    return true;
  };
  std::uint64_t waited = 0;
  std::uint64_t seen = korval::platform::WakeCount(m_Wake.get());
  for (;;) {
    if (poll()) return result;
    if (korval::platform::WaitOneInterval(m_Wake.get(), kReadPollMs, &seen, poll)) return result;
    waited += kReadPollMs;
    if (waited > bound) return IDB_ERR_CORE_TIMEOUT;
    seen = korval::platform::WakeCount(m_Wake.get());
  }
}

KULONG CoreImageData::WriteBuffer(const unsigned char* source, KULONG offset, KULONG count) {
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
  WakeReaders();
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
  WakeReaders();
  return 0;
}

void CoreImageData::SetTerminate(int terminate) {
  SectionGuard hold(m_Lock);
  m_Terminate = terminate;
  WakeReaders();
}

int CoreImageData::GetTerminate() {
  SectionGuard hold(m_Lock);
  return m_Terminate;
}
