// SPDX-License-Identifier: MIT
// XferImageData: one transfer image on its way from the scanning thread to
// the delivering thread, kept as a packed DIB (info header, grey palette,
// rows bottom-up, each padded to a multiple of 4 bytes).
//
// The bytes live in one global memory block (storage kind 1), which can be
// handed out as a DIB handle, or in up to 64 temporary segment files
// (storage kind 2), each mapped when first used and kept mapped until the
// storage is unmapped; once the page is complete, the resident pages of
// the segments not in use are given back to their files. Rows that fill
// their stride are written through the files the first time (see
// WriteThroughFilesLocked); every read goes through the views. Scan lines
// are written in scan order and placed as the orientation code says; rows
// are read back top-down.
//
// Thread rule: every member is guarded by the object's own lock, which each
// operation takes itself. Finding a row and copying into or out of it
// happen within one hold, so another thread's segment switch cannot unmap
// the view in between. The lock is never held while waiting. ImageDB
// creates, owns and deletes the objects; none of this is exported.
#ifndef KORVAL_IMAGEDB_XFER_IMAGE_DATA_H_
#define KORVAL_IMAGEDB_XFER_IMAGE_DATA_H_

#include <cstdint>
#include <memory>

#include <korval/critical_section.h>
#include <korval/export.h>
#include <korval/result_codes.h>
#include <korval/types.h>
#include <korval/xfer_image_property.h>

#include "imagedb/xfer_geometry.h"
#include "imagedb/xfer_orientation.h"
#include "platform/env.h"
#include "platform/global_memory.h"

class XferImageData {
 public:
  // A 32-bit flag, non-zero meaning set.
  using BOOL = std::int32_t;
  // The longest save file name, in wide characters with the terminator.
  static constexpr KULONG kSaveFileNameSize = 260;
  // What GetSaveFileName gives for a buffer too small for the name.
  static constexpr KULONG kSaveFileNameTooLong = IDB_ERR_XFER_SAVE;
  // The most segment files one image may use.
  static constexpr KULONG kMaxSegments = korval::kMaxXferSegments;

  // No storage; swap and bottom-up flags 1, every other member 0.
  XferImageData();
  // Releases the storage (CloseStorage).
  ~XferImageData();
  XferImageData(const XferImageData&) = delete;
  XferImageData& operator=(const XferImageData&) = delete;

  // Checks and records the geometry, creates the storage of `storage_kind`
  // (only its low 8 bits count: 1 one global block, 2 segment files in
  // `temp_folder`, a null or empty folder meaning the system's temporary
  // folder; any other kind creates nothing) and writes header and palette.
  // Returns 0, or IDB_ERR_BLOCKED (aborted), IDB_ERR_ALLOC_ZERO_SIZE,
  // IDB_ERR_ALLOC_BITS, IDB_ERR_ALLOC_SAMPLES (also 1 bit with 3 samples),
  // IDB_ERR_ALLOC_ORIENTATION, and a row longer than 32 bits can count
  // (IDB_ERR_XFER_GLOBAL_ALLOC for kind 1, else IDB_ERR_XFER_STORAGE):
  // these change nothing. Then IDB_ERR_XFER_GLOBAL_ALLOC (kind 1: block
  // refused or total size beyond 32 bits), IDB_ERR_XFER_STORAGE (kind 2:
  // more than 64 segments, a row longer than a segment, or a file or its
  // first view refused): the recorded geometry stays (property-valid flag
  // 1), segments already made stay until CloseStorage, and the object can
  // be allocated again.
  KULONG Allocate(KULONG width, KULONG height, KULONG bits_per_sample, KULONG samples_per_pixel,
                  KULONG orientation, KULONG resolution, int storage_flag, KULONG storage_kind,
                  const wchar_t* temp_folder) KORVAL_EXCLUDES(m_Lock);
  // Unmaps and releases the storage; the geometry, kind and flags stay.
  void CloseStorage() KORVAL_EXCLUDES(m_Lock);
  // Locks the global block or maps the view of segment 0; 0 when a base is
  // mapped already. IDB_ERR_XFER_STORAGE when no base results.
  KULONG MapStorage() KORVAL_EXCLUDES(m_Lock);
  // Unlocks the global block or unmaps every segment view.
  void UnmapStorage() KORVAL_EXCLUDES(m_Lock);
  // The address of storage row `row` (counted from the top of the picture
  // when `bottom_up` is set, else from the start of the storage), switching
  // the segment view when needed. Returns 0, or IDB_ERR_XFER_MAP (row at or
  // beyond the height, no storage, block handed out, view refused) or
  // IDB_ERR_XFER_STORAGE (view refused for lack of memory), `*address`
  // then null. The address stays valid only until the next row access of
  // any thread, so callers outside this class use it with care.
  KULONG GetLineAddress(KULONG row, BOOL bottom_up, unsigned char** address) KORVAL_EXCLUDES(m_Lock);
  // Copies `row_count` stored rows from picture row `first_row` (top-down)
  // to `destination`, `bytes_per_row` bytes of each, packed. Returns 0, or
  // IDB_ERR_BLOCKED (aborted), IDB_ERR_NULL_ARGUMENT (null destination),
  // IDB_ERR_XFER_MAP (rows beyond the height, bytes per row above the
  // stride, no storage) or a view failure; out-of-range requests copy
  // nothing.
  KULONG ReadLines(unsigned char* destination, KULONG first_row, KULONG row_count, KULONG bytes_per_row)
      KORVAL_EXCLUDES(m_Lock);
  // Places `line_count` scan lines (line j at source + j * pitch; scan line
  // number `first_line` + j of the whole scan) into the stored orientation.
  // Returns 0, or IDB_ERR_BLOCKED (aborted before or during the write; the
  // rest stays unwritten), IDB_ERR_NULL_ARGUMENT (null source),
  // IDB_ERR_XFER_MAP (lines beyond the scan, no storage) or a view failure.
  KULONG WriteLines(const unsigned char* source, KULONG first_line, KULONG line_count, KULONG pitch)
      KORVAL_EXCLUDES(m_Lock);
  // Fills the record: 0, or IDB_ERR_XFER_PROPERTY_ARG for a null record.
  KULONG GetProperty(XFER_IMAGE_PROPERTY* property) KORVAL_EXCLUDES(m_Lock);
  // Stores the save file name: 0, IDB_ERR_BLOCKED, IDB_ERR_NULL_ARGUMENT,
  // or IDB_ERR_XFER_SAVE for a name of kSaveFileNameSize characters or more
  // (the stored name is then unchanged).
  KULONG SetSaveFileName(const wchar_t* name) KORVAL_EXCLUDES(m_Lock);
  // Copies the save file name into `buffer` of `size` wide characters:
  // 0, IDB_ERR_BLOCKED, IDB_ERR_NULL_ARGUMENT (null buffer or size 0,
  // nothing written), or kSaveFileNameTooLong when the name does not fit
  // (the buffer then holds an empty string).
  KULONG GetSaveFileName(wchar_t* buffer, KULONG size) KORVAL_EXCLUDES(m_Lock);
  BOOL IsAborted() KORVAL_EXCLUDES(m_Lock);

  // --- DIB hand-out and export -----------------------------------------
  // The address of the first byte of the storage (the info header), mapping
  // segment 0 when needed: 0, or the code of GetLineAddress (address null).
  KULONG GetHeaderAddress(unsigned char** address) KORVAL_EXCLUDES(m_Lock);
  // Hands the global block out as a DIB handle (release it with
  // korval_global_free); RGB rows written without the swap flag are first
  // reversed in place to blue, green, red. Returns 0, or IDB_ERR_BLOCKED
  // (aborted at the start: nothing handed out; aborted during the
  // reversal: handed out all the same), IDB_ERR_NO_IMAGE (not complete, or
  // no global block), IDB_ERR_DIB_LINE_ALLOC (nothing changed),
  // IDB_ERR_XFER_MAP (a row could not be reached: not handed out),
  // IDB_ERR_NULL_ARGUMENT (null handle pointer). `*handle` is null unless
  // the block was handed out.
  KULONG DetachDIB(void** handle) KORVAL_EXCLUDES(m_Lock);
  // Writes the image as a BMP file at `path`, replacing an existing file
  // only with a complete one, and records the path as the save file name.
  // Returns 0, or IDB_ERR_BLOCKED, IDB_ERR_NO_IMAGE (not complete),
  // IDB_ERR_XFER_SAVE (no storage, image too large for a BMP file, bad
  // path, file not written), IDB_ERR_XFER_STORAGE (no row buffer) or the
  // code of a failed row read; on failure the old file stays and no new one
  // remains.
  KULONG SaveToFile(const wchar_t* path) KORVAL_EXCLUDES(m_Lock);

  // --- Single members for ImageDB, each under the lock ------------------
  unsigned char GetStorageKind() KORVAL_EXCLUDES(m_Lock);
  std::uint16_t GetDocumentType() KORVAL_EXCLUDES(m_Lock);
  void SetDocumentType(std::uint16_t document_type) KORVAL_EXCLUDES(m_Lock);
  void SetSwapFlag(BOOL swap) KORVAL_EXCLUDES(m_Lock);
  void SetBottomUpFlag(BOOL bottom_up) KORVAL_EXCLUDES(m_Lock);
  BOOL GetCompleteFlag() KORVAL_EXCLUDES(m_Lock);
  // Setting it also releases the resident pages of segments not in use.
  void SetCompleteFlag(BOOL complete) KORVAL_EXCLUDES(m_Lock);
  BOOL GetPropertyValidFlag() KORVAL_EXCLUDES(m_Lock);
  void SetPropertyValidFlag(BOOL valid) KORVAL_EXCLUDES(m_Lock);
  // Sets the abort flag; it is never cleared.
  void SetAbortFlag() KORVAL_EXCLUDES(m_Lock);

 private:
  KULONG CreateSegments(const korval::XferGeometry& geometry, const wchar_t* temp_folder) KORVAL_REQUIRES(m_Lock);
  KULONG MapStorageLocked() KORVAL_REQUIRES(m_Lock);
  void UnmapStorageLocked() KORVAL_REQUIRES(m_Lock);
  void CloseStorageLocked() KORVAL_REQUIRES(m_Lock);
  KULONG LineAddressLocked(KULONG row, BOOL bottom_up, unsigned char** address) KORVAL_REQUIRES(m_Lock);
  // The addresses of the rows of plan steps `first` to `first` + `count`
  // - 1, in step order; `*found` of them are set, and the code of the first
  // row that cannot be reached is returned (0 when all are).
  KULONG RowAddressesLocked(const korval::XferWritePlan& plan, KULONG first, KULONG count, unsigned char** rows,
                            KULONG* found) KORVAL_REQUIRES(m_Lock);
  // LineAddressLocked for a row about to be written through its view: a
  // segment's view is set up writable whole the first time.
  KULONG WritableLineAddressLocked(KULONG row, unsigned char** address) KORVAL_REQUIRES(m_Lock);
  // Writes an untransposed batch into segment storage
  // through the files instead of the views, a piece of whole rows at a time
  // built in a small buffer that stays in the cache: the pages are then
  // filled by the kernel's own copy, which costs far less than dirtying the
  // view 4 KiB at a time. Only for rows whose pixels fill their stride, or
  // 1-bit rows of a page none of whose rows went through the views, so that
  // each piece is exactly the bytes the views would receive, and only for
  // rows not written that way before: rows written again are in the cache
  // already and are cheaper to reach through the view. False when it does
  // not apply, or a row cannot be reached or a piece is not written: the
  // caller then writes the whole batch through the views, which rewrites
  // the same bytes (1-bit rows cleared first) and meets the same failure.
  bool WriteThroughFilesLocked(const korval::XferWritePlan& plan, const unsigned char* source, KULONG pitch)
      KORVAL_REQUIRES(m_Lock);
  // Zeroes storage rows `begin` up to `end` - 1 through the views, stopping
  // at a row that cannot be reached.
  void ClearRowsLocked(KULONG begin, KULONG end) KORVAL_REQUIRES(m_Lock);
  // One run of an untransposed plan into its row.
  void WriteRunLocked(const korval::XferRun& run, unsigned char* row, const unsigned char* source, KULONG pitch)
      KORVAL_REQUIRES(m_Lock);
  // WriteRunLocked for a forward run whose lines are taken backwards,
  // requesting the line of `next` as it goes.
  void WriteRunPrefetchingLocked(const korval::XferRun& run, unsigned char* row, const unsigned char* source,
                                 KULONG pitch, const korval::XferRun& next) KORVAL_REQUIRES(m_Lock);
  // The whole batch of a transposing plan, a tile of rows at a time.
  KULONG WriteAcrossRowsLocked(const korval::XferWritePlan& plan, const unsigned char* source, KULONG pitch)
      KORVAL_REQUIRES(m_Lock);
  // Rewrites every stored RGB row with its samples reversed, one row per
  // hold of the lock.
  KULONG ReverseSamplesInPlace() KORVAL_EXCLUDES(m_Lock);
  // Writes the file header, the info header, the palette and the rows.
  // Writes the headers, then the rows in blocks of `block_rows` rows copied
  // out of the storage in one hold of the lock each and written without it.
  KULONG WriteBmp(korval::platform::WritableFile* file, unsigned char* block, KULONG block_rows)
      KORVAL_EXCLUDES(m_Lock);
  // Keeps `path` as the save file name, or no name when it is too long.
  void RecordSaveFileName(const wchar_t* path) KORVAL_REQUIRES(m_Lock);

  CCriticalSection m_Lock;
  KULONG m_Width KORVAL_GUARDED_BY(m_Lock) = 0;
  KULONG m_Height KORVAL_GUARDED_BY(m_Lock) = 0;
  KULONG m_BitsPerSample KORVAL_GUARDED_BY(m_Lock) = 0;
  KULONG m_SamplesPerPixel KORVAL_GUARDED_BY(m_Lock) = 0;
  KULONG m_BitsPerPixel KORVAL_GUARDED_BY(m_Lock) = 0;
  KULONG m_Orientation KORVAL_GUARDED_BY(m_Lock) = 0;
  KULONG m_Resolution KORVAL_GUARDED_BY(m_Lock) = 0;
  BOOL m_SwapFlag KORVAL_GUARDED_BY(m_Lock) = 1;
  BOOL m_BottomUpFlag KORVAL_GUARDED_BY(m_Lock) = 1;
  BOOL m_TransposedFlag KORVAL_GUARDED_BY(m_Lock) = 0;
  int m_StorageFlag KORVAL_GUARDED_BY(m_Lock) = 0;
  wchar_t m_SaveFileName[kSaveFileNameSize] KORVAL_GUARDED_BY(m_Lock) = {};
  unsigned char m_StorageKind KORVAL_GUARDED_BY(m_Lock) = 0;
  korval::platform::UniqueGlobalBlock m_GlobalBlock KORVAL_GUARDED_BY(m_Lock);
  std::unique_ptr<korval::platform::SegmentFile> m_Segments[kMaxSegments] KORVAL_GUARDED_BY(m_Lock);
  unsigned char* m_MappedBase KORVAL_GUARDED_BY(m_Lock) = nullptr;
  // The buffer WriteThroughFilesLocked builds its pieces in, made on first
  // use and freed when the page is complete or its storage closed.
  std::unique_ptr<unsigned char[]> m_Staging KORVAL_GUARDED_BY(m_Lock);
  // Storage rows from m_FileRowsBegin up to m_FileRowsEnd (none when equal)
  // were written through the files: the stretch a page fills batch by batch.
  KULONG m_FileRowsBegin KORVAL_GUARDED_BY(m_Lock) = 0;
  KULONG m_FileRowsEnd KORVAL_GUARDED_BY(m_Lock) = 0;
  // Set once a batch of 1-bit rows went through the views: their rows are
  // no longer known to be zeros, and the files are no longer written.
  BOOL m_BitRowsThroughViews KORVAL_GUARDED_BY(m_Lock) = 0;
  KULONG m_SegmentCount KORVAL_GUARDED_BY(m_Lock) = 0;
  std::int32_t m_MappedSegment KORVAL_GUARDED_BY(m_Lock) = -1;
  KULONG m_LinesPerSegment KORVAL_GUARDED_BY(m_Lock) = 0;
  std::uint64_t m_TotalSize KORVAL_GUARDED_BY(m_Lock) = 0;
  KULONG m_PaletteEntries KORVAL_GUARDED_BY(m_Lock) = 0;
  KULONG m_HeaderSize KORVAL_GUARDED_BY(m_Lock) = 0;
  KULONG m_Stride KORVAL_GUARDED_BY(m_Lock) = 0;
  std::uint16_t m_DocumentType KORVAL_GUARDED_BY(m_Lock) = 0;
  BOOL m_AbortFlag KORVAL_GUARDED_BY(m_Lock) = 0;
  BOOL m_CompleteFlag KORVAL_GUARDED_BY(m_Lock) = 0;
  BOOL m_PropertyValidFlag KORVAL_GUARDED_BY(m_Lock) = 0;
};

#endif  // KORVAL_IMAGEDB_XFER_IMAGE_DATA_H_
