// SPDX-License-Identifier: MIT
// XferImageData: geometry, storage, row addressing, reading and writing.
// The DIB hand-out and the BMP export are in xfer_image_export.cc.
#include "imagedb/xfer_image_data.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include <korval/result_codes.h>

#include "frame/section_guard.h"
#include "imagedb/dib_header.h"
#include "imagedb/xfer_copy.h"
#include "imagedb/xfer_kernels.h"
#include "platform/wide_path.h"

using korval::SectionGuard;
namespace platform = korval::platform;

namespace {

// Temporary segment files are named with this prefix in the caller's folder.
constexpr char kSegmentFilePrefix[] = "~XF";

// The length of a wide string, looking at no more than `limit` characters.
std::size_t BoundedLength(const wchar_t* text, std::size_t limit) {
  std::size_t length = 0;
  while (length < limit && text[length] != L'\0') ++length;
  return length;
}

}  // namespace

XferImageData::XferImageData() = default;

XferImageData::~XferImageData() { CloseStorage(); }

KULONG XferImageData::Allocate(KULONG width, KULONG height, KULONG bits_per_sample, KULONG samples_per_pixel,
                               KULONG orientation, KULONG resolution, int storage_flag, KULONG storage_kind,
                               const wchar_t* temp_folder) {
  if (IsAborted()) return IDB_ERR_BLOCKED;
  if (width == 0 || height == 0 || resolution == 0) return IDB_ERR_ALLOC_ZERO_SIZE;
  if (bits_per_sample != 1 && bits_per_sample != 8 && bits_per_sample != 16) return IDB_ERR_ALLOC_BITS;
  if (samples_per_pixel != 1 && samples_per_pixel != 3) return IDB_ERR_ALLOC_SAMPLES;
  // One bit per sample is a bilevel image; three of them would make a
  // 3-bit pixel that neither the writer nor a BMP reader knows.
  if (bits_per_sample == 1 && samples_per_pixel == 3) return IDB_ERR_ALLOC_SAMPLES;
  if (orientation > 7) return IDB_ERR_ALLOC_ORIENTATION;
  const auto kind = static_cast<unsigned char>(storage_kind & 0xFF);
  korval::XferGeometry geometry;
  if (!korval::ComputeXferGeometry(width, height, bits_per_sample, samples_per_pixel, orientation, &geometry)) {
    return kind == 1 ? IDB_ERR_XFER_GLOBAL_ALLOC : IDB_ERR_XFER_STORAGE;
  }

  SectionGuard guard(m_Lock);
  m_BitsPerSample = bits_per_sample;
  m_SamplesPerPixel = samples_per_pixel;
  m_BitsPerPixel = geometry.bits_per_pixel;
  m_Resolution = resolution;
  m_StorageKind = kind;
  m_Orientation = orientation;
  m_StorageFlag = storage_flag;
  m_SwapFlag = 1;
  m_BottomUpFlag = 1;
  m_Width = geometry.width;
  m_Height = geometry.height;
  m_TransposedFlag = geometry.transposed ? 1 : 0;
  m_PaletteEntries = geometry.palette_entries;
  m_Stride = geometry.stride;
  m_HeaderSize = geometry.header_size;
  m_TotalSize = geometry.total_size;
  m_PropertyValidFlag = 1;

  CloseStorageLocked();
  switch (kind) {
    case 1:
      if (geometry.total_size > 0xFFFFFFFFu) return IDB_ERR_XFER_GLOBAL_ALLOC;
      m_GlobalBlock.reset(platform::GlobalAllocate(static_cast<std::size_t>(geometry.total_size)));
      if (!m_GlobalBlock) return IDB_ERR_XFER_GLOBAL_ALLOC;
      break;
    case 2:
      if (KULONG result = CreateSegments(geometry, temp_folder); result != 0) return result;
      break;
    default:
      return 0;
  }
  if (KULONG result = MapStorageLocked(); result != 0) return result;
  // The headers of segment storage go through the file: a first touch of
  // the view would read in and map a stretch of the page's own pages, which
  // are then written whole through the file.
  unsigned char headers[korval::kInfoHeaderSize + 256 * 4];
  const bool through_file = kind == 2 && m_HeaderSize <= sizeof headers;
  unsigned char* header = through_file ? headers : m_MappedBase;
  korval::BuildInfoHeader(header, geometry, m_Resolution);
  korval::BuildGreyPalette(header + korval::kInfoHeaderSize, m_PaletteEntries);
  if (through_file && !m_Segments[0]->WriteAt(0, headers, m_HeaderSize)) {
    std::memcpy(m_MappedBase, headers, m_HeaderSize);
  }
  return 0;
}

KULONG XferImageData::CreateSegments(const korval::XferGeometry& geometry, const wchar_t* temp_folder) {
  korval::SegmentLayout layout;
  if (!korval::ComputeSegmentLayout(geometry, &layout)) return IDB_ERR_XFER_STORAGE;
  platform::Env* env = platform::CurrentEnv();
  std::string folder;
  try {
    if (temp_folder == nullptr || temp_folder[0] == L'\0') {
      folder = env->TempFolder();
    } else if (!platform::WidePathToUtf8(temp_folder, &folder)) {
      return IDB_ERR_XFER_STORAGE;
    }
  } catch (const std::bad_alloc&) {
    return IDB_ERR_XFER_STORAGE;
  }
  m_LinesPerSegment = layout.lines_per_segment;
  for (KULONG k = 0; k < layout.segment_count; ++k) {
    std::uint64_t size = korval::SegmentFileSize(geometry, layout, k);
    if (env->CreateSegmentFile(folder, kSegmentFilePrefix, size, &m_Segments[k]) != platform::FileStatus::kOk) {
      m_Segments[k].reset();
      return IDB_ERR_XFER_STORAGE;
    }
    m_SegmentCount = k + 1;
  }
  return 0;
}

void XferImageData::CloseStorage() {
  SectionGuard guard(m_Lock);
  CloseStorageLocked();
}

void XferImageData::CloseStorageLocked() {
  UnmapStorageLocked();
  m_Staging.reset();
  m_FileRowsBegin = 0;
  m_FileRowsEnd = 0;
  m_BitRowsThroughViews = 0;
  if (m_GlobalBlock) {
    m_GlobalBlock.reset();
    return;
  }
  if (!m_Segments[0]) return;
  for (KULONG k = kMaxSegments; k-- > 0;) m_Segments[k].reset();
  m_SegmentCount = 0;
  m_LinesPerSegment = 0;
  m_TotalSize = 0;
  m_MappedSegment = -1;
}

KULONG XferImageData::MapStorage() {
  SectionGuard guard(m_Lock);
  return MapStorageLocked();
}

KULONG XferImageData::MapStorageLocked() {
  if (m_MappedBase != nullptr) return 0;
  // The block was zero-filled when it was allocated; locking it again
  // (after an unlock) must not erase the image.
  if (m_GlobalBlock) {
    m_MappedBase = platform::GlobalLock(m_GlobalBlock.get());
  } else if (m_Segments[0]) {
    unsigned char* view = nullptr;
    if (m_Segments[0]->Map(&view) == platform::FileStatus::kOk) {
      m_MappedBase = view;
      m_MappedSegment = 0;
    }
  }
  return m_MappedBase != nullptr ? 0 : IDB_ERR_XFER_STORAGE;
}

void XferImageData::UnmapStorage() {
  SectionGuard guard(m_Lock);
  UnmapStorageLocked();
}

void XferImageData::UnmapStorageLocked() {
  if (m_MappedBase == nullptr) return;
  if (m_GlobalBlock) {
    platform::GlobalUnlock(m_GlobalBlock.get());
  } else {
    for (KULONG k = 0; k < kMaxSegments; ++k) {
      if (m_Segments[k]) m_Segments[k]->Unmap();
    }
    m_MappedSegment = -1;
  }
  m_MappedBase = nullptr;
}

KULONG XferImageData::GetLineAddress(KULONG row, BOOL bottom_up, unsigned char** address) {
  SectionGuard guard(m_Lock);
  unsigned char* found = nullptr;
  KULONG result = LineAddressLocked(row, bottom_up, &found);
  if (address != nullptr) *address = found;
  return result;
}

KULONG XferImageData::LineAddressLocked(KULONG row, BOOL bottom_up, unsigned char** address) {
  *address = nullptr;
  if (row >= m_Height) return IDB_ERR_XFER_MAP;
  if (bottom_up) row = m_Height - 1 - row;
  switch (m_StorageKind) {
    case 1:
      if (!m_GlobalBlock || m_MappedBase == nullptr) return IDB_ERR_XFER_MAP;
      *address = m_MappedBase + m_HeaderSize + static_cast<std::size_t>(row) * m_Stride;
      return 0;
    case 2: {
      if (m_LinesPerSegment == 0) return IDB_ERR_XFER_MAP;
      KULONG segment = row / m_LinesPerSegment;
      if (segment >= m_SegmentCount || !m_Segments[segment]) return IDB_ERR_XFER_MAP;
      std::size_t offset = static_cast<std::size_t>(row % m_LinesPerSegment) * m_Stride;
      if (segment == 0) offset += m_HeaderSize;
      if (m_MappedBase == nullptr || m_MappedSegment != static_cast<std::int32_t>(segment)) {
        // The view of the segment left stays mapped (a segment keeps its view
        // until the storage is unmapped), so that writes crossing every
        // segment, as the transposing codes do, map each only once.
        m_MappedBase = nullptr;
        m_MappedSegment = -1;
        unsigned char* view = nullptr;
        platform::FileStatus status = m_Segments[segment]->Map(&view);
        if (status != platform::FileStatus::kOk) {
          return status == platform::FileStatus::kNoMemory ? IDB_ERR_XFER_STORAGE : IDB_ERR_XFER_MAP;
        }
        m_MappedBase = view;
        m_MappedSegment = static_cast<std::int32_t>(segment);
      }
      *address = m_MappedBase + offset;
      return 0;
    }
    default:
      return IDB_ERR_XFER_MAP;
  }
}

KULONG XferImageData::ReadLines(unsigned char* destination, KULONG first_row, KULONG row_count,
                                KULONG bytes_per_row) {
  if (row_count == 0) return 0;
  if (destination == nullptr) return IDB_ERR_NULL_ARGUMENT;
  for (KULONG i = 0; i < row_count; ++i) {
    SectionGuard guard(m_Lock);
    if (m_AbortFlag) return IDB_ERR_BLOCKED;
    // Checked under every hold, so a request that does not fit copies
    // nothing and a concurrent re-allocation cannot make it overrun.
    if (bytes_per_row > m_Stride || static_cast<std::uint64_t>(first_row) + row_count > m_Height) {
      return IDB_ERR_XFER_MAP;
    }
    unsigned char* row = nullptr;
    if (KULONG result = LineAddressLocked(first_row + i, m_BottomUpFlag, &row); result != 0) return result;
    std::memcpy(destination + static_cast<std::size_t>(i) * bytes_per_row, row, bytes_per_row);
  }
  return 0;
}

KULONG XferImageData::WriteLines(const unsigned char* source, KULONG first_line, KULONG line_count, KULONG pitch) {
  if (line_count == 0) return 0;
  if (source == nullptr) return IDB_ERR_NULL_ARGUMENT;
  // One hold and one plan for the whole batch: the geometry cannot change
  // under it, and the transposing codes write tiles of rows instead of one
  // stored row at a time.
  SectionGuard guard(m_Lock);
  if (m_AbortFlag) return IDB_ERR_BLOCKED;
  korval::XferWritePlan plan(m_Orientation, m_Width, m_Height, first_line, line_count);
  if (!plan.fits()) return IDB_ERR_XFER_MAP;
  if (korval::OrientationRuleOf(m_Orientation).transposed) return WriteAcrossRowsLocked(plan, source, pitch);
  if (WriteThroughFilesLocked(plan, source, pitch)) return 0;
  // 1-bit rows are ORed into: from now on their rows may hold bits that
  // only the views have, and no piece of zeros may be written over them.
  if (m_BitsPerSample == 1) m_BitRowsThroughViews = 1;
  // Rows a tile at a time, in the order that keeps memory streaming (the
  // order of copies into different rows changes no byte): from the lowest
  // row address up, as the kernels write each row; but mirrored rows read
  // their scan lines from the end, so those are taken from the last line of
  // the batch back, making the reads one steady stream downwards.
  const korval::OrientationRule rule = korval::OrientationRuleOf(m_Orientation);
  constexpr KULONG kTile = 64;
  unsigned char* rows[kTile];
  const KULONG steps = plan.steps();
  const KULONG pixel_bytes = m_BitsPerSample == 1 ? 1 : m_BitsPerPixel / 8;
  // Every run of an untransposed plan is a whole line: the lines that make
  // about 8 KiB of copying, found once per batch rather than by a division
  // per row.
  const KULONG lines_ahead =
      steps == 0 ? 1 : std::max<KULONG>(1, 8192 / (plan.Step(0).count * pixel_bytes + 1));
  for (KULONG first = 0; first < steps; first += kTile) {
    const KULONG count = steps - first < kTile ? steps - first : kTile;
    KULONG found = 0;
    KULONG result = RowAddressesLocked(plan, first, count, rows, &found);
    if (m_BitsPerSample == 1 && found > 0) {
      // Neighbouring rows (as within one block or segment) in one stretch.
      unsigned char* low = std::min(rows[0], rows[found - 1]);
      unsigned char* high = std::max(rows[0], rows[found - 1]) + m_Stride;
      if (static_cast<std::size_t>(high - low) == static_cast<std::size_t>(found) * m_Stride) {
        korval::TouchForWriting(low, static_cast<std::size_t>(high - low));
      } else {
        for (KULONG n = 0; n < found; ++n) korval::TouchForWriting(rows[n], m_Stride);
      }
    }
    // Steps take the lines forwards, or backwards when flipped.
    const bool turn = rule.mirror_columns ? !rule.flip_rows : found > 1 && rows[1] < rows[0];
    for (KULONG n = 0; n < found; ++n) {
      KULONG i = turn ? found - 1 - n : n;
      const korval::XferRun run = plan.Step(first + i);
      // Lines taken backwards but each read forwards: every line starts
      // below the one before, where the hardware prefetcher, which follows
      // the direction of the reads, has not looked. The next line is
      // requested while this one is copied.
      // The line requested is about 8 KiB of copying ahead, so that short
      // lines give it time to arrive too.
      const KULONG ahead = std::min<KULONG>(found - 1 - n, lines_ahead);
      const bool backwards = ahead > 0 && !rule.mirror_columns && m_BitsPerSample != 1 &&
                             plan.Step(first + (turn ? i - ahead : i + ahead)).first_line < run.first_line;
      if (backwards) {
        WriteRunPrefetchingLocked(run, rows[i], source, pitch, plan.Step(first + (turn ? i - ahead : i + ahead)));
      } else {
        WriteRunLocked(run, rows[i], source, pitch);
      }
    }
    if (result != 0) return result;
  }
  return 0;
}

KULONG XferImageData::RowAddressesLocked(const korval::XferWritePlan& plan, KULONG first, KULONG count,
                                         unsigned char** rows, KULONG* found) {
  // Consecutive steps fill neighbouring rows: within one block or segment
  // the next address is one stride on, and only a segment boundary needs
  // the full lookup (which maps the segment).
  *found = 0;
  if (count == 0) return 0;
  {
    // Most tiles lie within one block or segment: their rows follow by
    // arithmetic alone once the first is found.
    const KULONG first_row = plan.Step(first).row;
    const KULONG last_row = plan.Step(first + count - 1).row;
    if (first_row < m_Height && last_row < m_Height) {
      const KULONG first_storage = m_BottomUpFlag ? m_Height - 1 - first_row : first_row;
      const KULONG last_storage = m_BottomUpFlag ? m_Height - 1 - last_row : last_row;
      const bool one_segment = m_StorageKind != 2 || (m_LinesPerSegment != 0 && first_storage / m_LinesPerSegment ==
                                                                                    last_storage / m_LinesPerSegment);
      const KULONG distance = first_storage > last_storage ? first_storage - last_storage : last_storage - first_storage;
      if (one_segment && distance + 1 == count) {
        if (KULONG result = WritableLineAddressLocked(first_row, &rows[0]); result != 0) return result;
        const std::ptrdiff_t step = last_storage >= first_storage ? static_cast<std::ptrdiff_t>(m_Stride)
                                                                  : -static_cast<std::ptrdiff_t>(m_Stride);
        for (KULONG i = 1; i < count; ++i) rows[i] = rows[i - 1] + step;
        *found = count;
        return 0;
      }
    }
  }
  KULONG previous_row = 0;
  KULONG previous_segment = 0;
  for (KULONG i = 0; i < count; ++i) {
    const KULONG picture_row = plan.Step(first + i).row;
    if (picture_row >= m_Height) return IDB_ERR_XFER_MAP;
    const KULONG storage_row = m_BottomUpFlag ? m_Height - 1 - picture_row : picture_row;
    const KULONG segment = m_StorageKind == 2 && m_LinesPerSegment != 0 ? storage_row / m_LinesPerSegment : 0;
    if (i > 0 && segment == previous_segment &&
        (storage_row == previous_row + 1 || storage_row + 1 == previous_row)) {
      rows[i] = storage_row > previous_row ? rows[i - 1] + m_Stride : rows[i - 1] - m_Stride;
    } else if (KULONG result = WritableLineAddressLocked(picture_row, &rows[i]); result != 0) {
      return result;
    }
    previous_row = storage_row;
    previous_segment = segment;
    *found = i + 1;
  }
  return 0;
}

KULONG XferImageData::WritableLineAddressLocked(KULONG row, unsigned char** address) {
  KULONG result = LineAddressLocked(row, m_BottomUpFlag, address);
  if (result == 0 && m_StorageKind == 2) m_Segments[m_MappedSegment]->PrepareViewForWriting();
  return result;
}

bool XferImageData::WriteThroughFilesLocked(const korval::XferWritePlan& plan, const unsigned char* source,
                                            KULONG pitch) {
  // A piece is at least one row and about 256 KiB, which the cache holds.
  constexpr std::size_t kPieceBytes = 256 * 1024;
  constexpr std::size_t kMostPieceBytes = 16 * 1024 * 1024;
  if (m_StorageKind != 2 || m_LinesPerSegment == 0 || m_Stride == 0 || m_Stride > kMostPieceBytes) return false;
  // 1-bit pixels only set bits, so their pieces start as zeros: exactly the
  // fresh rows (padding included) the views would OR them into, as long as
  // no row of the page went through the views.
  const bool bilevel = m_BitsPerSample == 1;
  if (bilevel ? m_BitRowsThroughViews != 0
              : static_cast<std::uint64_t>(m_Width) * (m_BitsPerPixel / 8) != m_Stride) {
    return false;
  }
  const KULONG piece_rows = std::max<KULONG>(1, static_cast<KULONG>(kPieceBytes / m_Stride));
  // Step i fills picture row first_row + i; the batch's storage rows are
  // lowest..highest, whole pieces of them within one segment at a time.
  const KULONG steps = plan.steps();
  const KULONG first_row = plan.Step(0).row;
  const KULONG last_row = plan.Step(steps - 1).row;
  auto storage_of = [this](KULONG picture_row) KORVAL_REQUIRES(m_Lock) {
    return m_BottomUpFlag ? m_Height - 1 - picture_row : picture_row;
  };
  const KULONG lowest = std::min(storage_of(first_row), storage_of(last_row));
  const KULONG highest = std::max(storage_of(first_row), storage_of(last_row));
  if (m_FileRowsBegin < m_FileRowsEnd && lowest < m_FileRowsEnd && highest >= m_FileRowsBegin) return false;
  // The stride stays until the storage is closed, and the buffer with it.
  if (!m_Staging) m_Staging.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(piece_rows) * m_Stride]);
  if (!m_Staging) return false;
  // The lines in the order they lie in (mirrored ones from the last, as
  // their kernels read), into their rows of each piece.
  const korval::OrientationRule rule = korval::OrientationRuleOf(m_Orientation);
  const bool storage_follows_steps = storage_of(first_row) <= storage_of(last_row);
  const bool upwards = (storage_follows_steps == !rule.flip_rows) != rule.mirror_columns;
  for (KULONG bottom = lowest; bottom <= highest;) {
    const KULONG segment = bottom / m_LinesPerSegment;
    const KULONG segment_end = std::min<std::uint64_t>(static_cast<std::uint64_t>(segment + 1) * m_LinesPerSegment,
                                                       static_cast<std::uint64_t>(highest) + 1);
    const KULONG end = bottom + std::min(piece_rows, segment_end - bottom);
    // Reaching a row maps its segment, as writing through the view would.
    unsigned char* view_row = nullptr;
    if (LineAddressLocked(m_BottomUpFlag ? m_Height - 1 - bottom : bottom, m_BottomUpFlag, &view_row) != 0) {
      return false;
    }
    const KULONG rows = end - bottom;
    if (bilevel) std::memset(m_Staging.get(), 0, static_cast<std::size_t>(rows) * m_Stride);
    for (KULONG n = 0; n < rows; ++n) {
      const KULONG storage_row = upwards ? bottom + n : end - 1 - n;
      const KULONG picture_row = m_BottomUpFlag ? m_Height - 1 - storage_row : storage_row;
      WriteRunLocked(plan.Step(picture_row - first_row),
                     m_Staging.get() + static_cast<std::size_t>(storage_row - bottom) * m_Stride, source, pitch);
    }
    std::uint64_t offset = static_cast<std::uint64_t>(bottom % m_LinesPerSegment) * m_Stride;
    if (segment == 0) offset += m_HeaderSize;
    if (!m_Segments[segment]->WriteAt(offset, m_Staging.get(), static_cast<std::size_t>(rows) * m_Stride)) {
      // The views OR the batch in again: its 1-bit rows, fresh before this
      // batch, must be zeros again first, whatever the failed write left.
      if (bilevel) ClearRowsLocked(lowest, end);
      return false;
    }
    bottom = end;
  }
  if (m_FileRowsBegin == m_FileRowsEnd) {
    m_FileRowsBegin = lowest;
    m_FileRowsEnd = highest + 1;
  } else if (highest + 1 == m_FileRowsBegin) {
    m_FileRowsBegin = lowest;
  } else if (lowest == m_FileRowsEnd) {
    m_FileRowsEnd = highest + 1;
  }
  return true;
}

void XferImageData::ClearRowsLocked(KULONG begin, KULONG end) {
  for (KULONG storage_row = begin; storage_row < end; ++storage_row) {
    unsigned char* row = nullptr;
    if (WritableLineAddressLocked(m_BottomUpFlag ? m_Height - 1 - storage_row : storage_row, &row) != 0) return;
    std::memset(row, 0, m_Stride);
  }
}

void XferImageData::WriteRunPrefetchingLocked(const korval::XferRun& run, unsigned char* row,
                                              const unsigned char* source, KULONG pitch,
                                              const korval::XferRun& next) {
  // A forward run of whole-byte pixels, in pieces: while one piece is
  // copied, the same piece of the next run's line is requested.
  constexpr std::size_t kPieceBytes = 1024;
  const KULONG pixel_size = m_BitsPerPixel / 8;
  const std::size_t piece = kPieceBytes / pixel_size;
  // The kernel is found once for the run, not once a piece: the fixed work
  // of a piece is paid every kilobyte.
  const korval::XferKernels::RowCopy copy = korval::ForwardRowKernel(pixel_size, m_SwapFlag != 0);
  if (copy == nullptr) {
    WriteRunLocked(run, row, source, pitch);
    return;
  }
  const unsigned char* next_line = source + static_cast<std::size_t>(next.first_line) * pitch +
                                   static_cast<std::size_t>(next.first_pixel) * pixel_size;
  unsigned char* to = row + static_cast<std::size_t>(run.first_column) * pixel_size;
  const unsigned char* from = source + static_cast<std::size_t>(run.first_line) * pitch +
                              static_cast<std::size_t>(run.first_pixel) * pixel_size;
  for (std::uint32_t done = 0; done < run.count; done += static_cast<std::uint32_t>(piece)) {
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(piece, run.count - done));
    // The bytes of the next line's piece, bounded without a division per
    // request (one on the dependency chain of every cache line was most of
    // this loop's time).
    const unsigned char* ahead = next_line + static_cast<std::size_t>(done) * pixel_size;
    const std::size_t left = done < next.count ? static_cast<std::size_t>(next.count - done) * pixel_size : 0;
    const std::size_t span = std::min(piece * pixel_size, left);
    for (std::size_t at = 0; at < span; at += 64) __builtin_prefetch(ahead + at, 0);
    const std::size_t offset = static_cast<std::size_t>(done) * pixel_size;
    copy(to + offset, from + offset, count);
  }
}

void XferImageData::WriteRunLocked(const korval::XferRun& run, unsigned char* row, const unsigned char* source,
                                   KULONG pitch) {
  const unsigned char* line = source + static_cast<std::size_t>(run.first_line) * pitch;
  if (m_BitsPerSample == 1) {
    if (!run.along_lines && run.column_step < 0 && run.first_pixel == 0 && run.first_column + 1 == run.count) {
      korval::MirrorBits(run.count, line, row);
      return;
    }
    korval::BitPosition<const unsigned char> from{line + run.first_pixel / 8, run.first_pixel % 8};
    korval::BitStep from_step =
        run.along_lines ? korval::BitStep::Bytes(static_cast<std::ptrdiff_t>(pitch)) : korval::BitStep::Bits(1);
    korval::BitPosition<unsigned char> to{row + run.first_column / 8, run.first_column % 8};
    korval::CopyBits(run.count, from, from_step, to, korval::BitStep::Bits(run.column_step));
  } else {
    const KULONG pixel_size = m_BitsPerPixel / 8;
    const auto size = static_cast<std::ptrdiff_t>(pixel_size);
    unsigned char* to = row + static_cast<std::size_t>(run.first_column) * pixel_size;
    const unsigned char* from = line + static_cast<std::size_t>(run.first_pixel) * pixel_size;
    korval::CopyPixels(run.count, pixel_size, m_SwapFlag != 0, to, run.column_step * size, from,
                       run.along_lines ? static_cast<std::ptrdiff_t>(pitch) : size);
  }
}

KULONG XferImageData::WriteAcrossRowsLocked(const korval::XferWritePlan& plan, const unsigned char* source,
                                           KULONG pitch) {
  // Every run of a transposing plan takes pixel `step` of every line of the
  // batch into the same columns of one row. A tile of rows is written at
  // once: its rows are found first, in step order, so that a row that
  // cannot be reached leaves the rows before it written and the others not,
  // as run by run.
  const bool bilevel = m_BitsPerSample == 1;
  const KULONG tile = bilevel ? korval::kXferBitTile : korval::kXferTransposeTile;
  const KULONG pixel_size = bilevel ? 0 : m_BitsPerPixel / 8;
  const KULONG steps = plan.steps();
  const korval::XferRun first_run = plan.Step(0);
  const KULONG lines = first_run.count;
  const bool mirror = first_run.column_step < 0;
  // Columns are written from the lowest on; mirrored, that is the last line.
  const KULONG lowest_column = mirror ? first_run.first_column - (lines - 1) : first_run.first_column;
  const unsigned char* first_line = source + (mirror ? static_cast<std::size_t>(lines - 1) * pitch : 0);
  const std::ptrdiff_t line_step = mirror ? -static_cast<std::ptrdiff_t>(pitch) : static_cast<std::ptrdiff_t>(pitch);
  // The bytes each row receives, for prefetching.
  const std::size_t span = bilevel ? (lowest_column % 8 + lines + 7) / 8 : static_cast<std::size_t>(lines) * pixel_size;
  // The rows of the next tile are found, and their cache lines requested,
  // while the current tile is written: each row of a tile lies on a page of
  // its own, and waiting for them one by one would dominate.
  constexpr KULONG kMostRows =
      korval::kXferBitTile > korval::kXferTransposeTile ? korval::kXferBitTile : korval::kXferTransposeTile;
  unsigned char* rows[2][kMostRows];
  KULONG found[2] = {0, 0};
  KULONG results[2] = {0, 0};
  auto find = [&](KULONG first, int slot) KORVAL_REQUIRES(m_Lock) {
    const KULONG count = steps - first < tile ? steps - first : tile;
    results[slot] = RowAddressesLocked(plan, first, count, rows[slot], &found[slot]);
    for (KULONG i = 0; i < found[slot]; ++i) {
      if (!bilevel) rows[slot][i] += static_cast<std::size_t>(lowest_column) * pixel_size;
      unsigned char* start = bilevel ? rows[slot][i] + lowest_column / 8 : rows[slot][i];
      if (bilevel) korval::TouchForWriting(start, span);
      __builtin_prefetch(start, 1);
      __builtin_prefetch(start + span - 1, 1);
    }
  };
  find(0, 0);
  int slot = 0;
  for (KULONG first = 0; first < steps; first += tile, slot ^= 1) {
    if (results[slot] == 0 && first + tile < steps) find(first + tile, slot ^ 1);
    if (found[slot] > 0 && bilevel) {
      korval::TransposeBits(found[slot], lines, rows[slot], lowest_column, first_line, line_step, first / 8);
    } else if (found[slot] > 0) {
      korval::TransposePixels(found[slot], lines, pixel_size, m_SwapFlag != 0, rows[slot],
                              first_line + static_cast<std::size_t>(first) * pixel_size, line_step);
    }
    if (results[slot] != 0) return results[slot];
  }
  return 0;
}

KULONG XferImageData::GetProperty(XFER_IMAGE_PROPERTY* property) {
  if (property == nullptr) return IDB_ERR_XFER_PROPERTY_ARG;
  SectionGuard guard(m_Lock);
  property->Width = m_Width;
  property->Height = m_Height;
  property->BytesPerLine = m_Stride;
  property->BitsPerSample = m_BitsPerSample;
  property->SamplesPerPixel = m_SamplesPerPixel;
  property->Resolution = m_Resolution;
  property->Orientation = m_Orientation;
  property->Transposed = m_TransposedFlag;
  property->SwapSamples = m_SwapFlag;
  property->BottomUp = m_BottomUpFlag;
  property->StorageFlag = m_StorageFlag;
  property->DocumentType = m_DocumentType;
  return 0;
}

KULONG XferImageData::SetSaveFileName(const wchar_t* name) {
  SectionGuard guard(m_Lock);
  if (m_AbortFlag) return IDB_ERR_BLOCKED;
  if (name == nullptr) return IDB_ERR_NULL_ARGUMENT;
  std::size_t length = BoundedLength(name, kSaveFileNameSize);
  // A shortened name would name another file: refuse it instead.
  if (length >= kSaveFileNameSize) return IDB_ERR_XFER_SAVE;
  std::memcpy(m_SaveFileName, name, (length + 1) * sizeof(wchar_t));
  return 0;
}

KULONG XferImageData::GetSaveFileName(wchar_t* buffer, KULONG size) {
  SectionGuard guard(m_Lock);
  if (m_AbortFlag) return IDB_ERR_BLOCKED;
  if (buffer == nullptr || size == 0) return IDB_ERR_NULL_ARGUMENT;
  std::size_t length = BoundedLength(m_SaveFileName, kSaveFileNameSize - 1);
  if (length >= size) {
    buffer[0] = L'\0';
    return kSaveFileNameTooLong;
  }
  std::memcpy(buffer, m_SaveFileName, length * sizeof(wchar_t));
  buffer[length] = L'\0';
  return 0;
}

void XferImageData::RecordSaveFileName(const wchar_t* path) {
  std::size_t length = BoundedLength(path, kSaveFileNameSize);
  if (length >= kSaveFileNameSize) length = 0;  // too long to keep whole: no name
  std::memcpy(m_SaveFileName, path, length * sizeof(wchar_t));
  m_SaveFileName[length] = L'\0';
}

XferImageData::BOOL XferImageData::IsAborted() {
  SectionGuard guard(m_Lock);
  return m_AbortFlag;
}

unsigned char XferImageData::GetStorageKind() {
  SectionGuard guard(m_Lock);
  return m_StorageKind;
}

std::uint16_t XferImageData::GetDocumentType() {
  SectionGuard guard(m_Lock);
  return m_DocumentType;
}

void XferImageData::SetDocumentType(std::uint16_t document_type) {
  SectionGuard guard(m_Lock);
  m_DocumentType = document_type;
}

void XferImageData::SetSwapFlag(BOOL swap) {
  SectionGuard guard(m_Lock);
  m_SwapFlag = swap;
}

void XferImageData::SetBottomUpFlag(BOOL bottom_up) {
  SectionGuard guard(m_Lock);
  m_BottomUpFlag = bottom_up;
}

XferImageData::BOOL XferImageData::GetCompleteFlag() {
  SectionGuard guard(m_Lock);
  return m_CompleteFlag;
}

void XferImageData::SetCompleteFlag(BOOL complete) {
  SectionGuard guard(m_Lock);
  m_CompleteFlag = complete;
  if (complete == 0) return;
  m_Staging.reset();
  // A complete page is read row by row from here on: the resident pages of
  // the segments not in use go back to their files (the views and every
  // address handed out stay valid; the bytes are read in again when used).
  for (KULONG k = 0; k < kMaxSegments; ++k) {
    if (m_Segments[k] && static_cast<std::int32_t>(k) != m_MappedSegment) m_Segments[k]->ReleasePages();
  }
}

XferImageData::BOOL XferImageData::GetPropertyValidFlag() {
  SectionGuard guard(m_Lock);
  return m_PropertyValidFlag;
}

void XferImageData::SetPropertyValidFlag(BOOL valid) {
  SectionGuard guard(m_Lock);
  m_PropertyValidFlag = valid;
}

void XferImageData::SetAbortFlag() {
  SectionGuard guard(m_Lock);
  m_AbortFlag = 1;
}
