// SPDX-License-Identifier: MIT
/// @file
/// ImageDB: the image database that the driver's modules share through
/// g_ImageDB. It carries image data from the scanning thread to the
/// delivering thread (two core images, two rings, and transfer images: one
/// being scanned, a queue of 10002 waiting ones, one being delivered) and the
/// state all modules share: the first failure since the last reset, the
/// cancel flag, page counters, statistics, progress, crop frames and worker
/// thread flags.
///
/// Thread rule: any number of host threads call it at once. Every piece of
/// shared state has a lock of its own (the twelve locks below, in this
/// order), held only for one read, write or copy and never while waiting;
/// waits poll between sleeps that every change they wait for cuts short.
/// Where locks nest: QueueLock before XferImageLock and ScanImageLock,
/// ScanImageLock before XferImageLock, and those before the own lock of a
/// transfer image; a caller never holds XferImageLock or ScanImageLock while
/// it stores a failure.
///
/// The gate: while a failure is stored or a cancel is pending, nearly every
/// operation returns IDB_ERR_BLOCKED (or does nothing) until a reset.
/// Unless an operation says otherwise, a null output, source or record
/// pointer gives IDB_ERR_NULL_ARGUMENT right after the gate, not stored.
///
/// Transfer images are owned here. One image may at once be the current
/// scan image, sit in one queue slot and be the current transfer image;
/// whoever deletes it clears the other pointers to it first.
///
/// Hosts join the threads that call the library before the process exits:
/// the destructor sets every terminate, abort and cancel flag first so that
/// waiting threads leave, but it cannot wait for them.
#ifndef KORVAL_IMAGE_DB_H_
#define KORVAL_IMAGE_DB_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include <korval/core_image_data.h>
#include <korval/critical_section.h>
#include <korval/crop_data.h>
#include <korval/export.h>
#include <korval/line_info.h>
#include <korval/message_box_proc.h>
#include <korval/page_info.h>
#include <korval/ring.h>
#include <korval/types.h>
#include <korval/xfer_image_property.h>

class XferImageData;
namespace korval::platform {
class WakeEvent;
}

/// The image database that the driver's modules share through g_ImageDB.
///
/// It carries image data from the scanning thread to the delivering thread
/// (two core images, two rings, and transfer images: one being scanned, a
/// queue of 10002 waiting ones, one being delivered) and the state all
/// modules share: the first failure since the last reset, the cancel flag,
/// page counters, statistics, progress, crop frames and worker thread flags.
///
/// Conventions of every member: "gate" means the call first returns
/// IDB_ERR_BLOCKED (nothing stored, nothing done) while a failure is stored
/// or a cancel is pending; "stored" means a failure is also recorded with
/// SetErrorMessage(), which blocks the database until ResetErrorMessage()
/// or ResetCancelFlag(). A null required pointer gives IDB_ERR_NULL_ARGUMENT
/// right after the gate, not stored, unless a member says otherwise. Any
/// thread may call any member; no member holds a lock of the database while
/// it waits, and waits poll between sleeps that the change they wait for
/// cuts short.
class KORVAL_API ImageDB {
 public:
  /// Slots of the transfer queue.
  static constexpr std::size_t kQueueSlots = 10002;
  /// Frames the crop list holds.
  static constexpr int kCropFrames = 30;
  /// The selectors of the three worker thread flags (SetThreadFlag()). The
  /// library gives them no meaning; by custom the scanning thread raises
  /// this one, the delivering thread kDeliveringThreadFlag and any other
  /// worker kOtherWorkerThreadFlag.
  static constexpr unsigned char kScanningThreadFlag = 2;
  /// The worker thread flag of the delivering thread, by custom.
  static constexpr unsigned char kDeliveringThreadFlag = 3;
  /// The worker thread flag of a third worker (a thread that streams a
  /// ring into a core image, for example), by custom.
  static constexpr unsigned char kOtherWorkerThreadFlag = 4;

  /// Builds the start state; the rings have no storage until Initialize().
  ImageDB();
  /// Sets every terminate, abort and cancel flag so that waiting threads
  /// leave, then frees everything the object owns. It cannot wait for those
  /// threads: hosts join them first.
  ~ImageDB();
  ImageDB(const ImageDB&) = delete;
  ImageDB& operator=(const ImageDB&) = delete;

  /// @name Life cycle
  /// @{

  /// Puts everything but the core images, the progress and line counts and
  /// the rings' flags back into the start state, releases every transfer
  /// image and opens both rings (ids 0 and 1). No gate; call it before any
  /// other thread uses the database.
  /// @return 0, or IDB_ERR_RING_ALLOC (stored; ring 2 then stays closed and
  ///         the ids keep their values).
  KULONG Initialize();

  /// @}

  /// @name Error, cancel and block-out
  /// No gate.
  /// @{

  /// The stored failure, 0 when none.
  KULONG GetErrorMessage();
  /// Stores `code` as the failure unless a cancel is pending or a failure is
  /// already stored (the first one wins, also when threads race; the others
  /// change nothing). When it stores, it sets every terminate and abort
  /// flag, so that waiters in rings, core images and the transfer queue
  /// leave within one poll, and calls the message-box callback once with the
  /// code, in this thread and with no lock held (an exception it throws is
  /// swallowed).
  /// @param code a result code from result_codes.h.
  void SetErrorMessage(KULONG code);
  /// Clears the stored failure, the cancel flag and the terminate flags of
  /// the rings and core images, so that the gate opens again. Transfer
  /// images keep their abort flags; CloseAllXferImageData() clears them out.
  void ResetErrorMessage();
  /// Sets the cancel flag unless blocked already, and every terminate and
  /// abort flag, so that every waiting call returns IDB_ERR_BLOCKED within
  /// one poll; the callback is not called.
  void SetCancelFlag();
  /// The cancel flag: 1 while a cancel is pending, else 0.
  int GetCancelFlag();
  /// Clears what ResetErrorMessage() clears, the rings' end-of-write flags
  /// and the three worker thread flags.
  void ResetCancelFlag();
  /// 1 while a cancel is pending or a failure is stored (the gate is
  /// closed), else 0.
  int IsBlockOut();
  /// Stores the callback that SetErrorMessage() calls; a null pointer keeps
  /// the previous one.
  void SetMessageBoxProc(IDB_MESSAGE_BOX_PROC proc);

  /// @}

  /// @name Current core image
  /// Gate; the number is read once per call.
  /// @{

  /// Copies the current core image's property into `property`.
  /// @return 0, IDB_ERR_BLOCKED, IDB_ERR_NULL_ARGUMENT (not stored).
  KULONG GetCoreImageProperty(CORE_IMAGE_PROPERTY* property);
  /// CoreImageData::SetCoreImageProperty() on the current core image.
  /// @return 0, IDB_ERR_BLOCKED, or its codes (stored).
  KULONG SetCoreImageProperty(const CORE_IMAGE_PROPERTY& property);
  /// CoreImageData::ReadBuffer() on the current core image: copies `count`
  /// bytes from byte `offset`, waiting (up to 100000 ms) until they are
  /// written.
  /// @return 0, IDB_ERR_BLOCKED (also when blocked during the wait),
  ///         IDB_ERR_NULL_ARGUMENT (not stored), or its codes (stored).
  KULONG ReadCoreImageBuffer(unsigned char* destination, KULONG offset, KULONG count);
  /// CoreImageData::WriteBuffer() on the current core image: copies `count`
  /// bytes from `source` to byte `offset`.
  /// @return 0, IDB_ERR_BLOCKED, IDB_ERR_NULL_ARGUMENT (not stored), or its
  ///         codes (stored).
  KULONG WriteCoreImageBuffer(const unsigned char* source, KULONG offset, KULONG count);
  /// Puts the current core image's write point back to 0 (its bytes stay);
  /// does nothing while blocked.
  void ResetCoreImageWritePoint();
  /// Declares the current core image completely written; does nothing
  /// while blocked.
  void SetCoreImageWritePoint();
  /// Saves the current core image as a TIFF file (CoreImageData::Save()).
  /// @param file_name the path, as a wide string.
  /// @return 0, IDB_ERR_BLOCKED, IDB_ERR_CORE_SAVE for a null name (not
  ///         stored), or its codes (stored).
  /// @par errno
  /// After a failure, the operating system's error of the file operation
  /// that failed (ENOSPC for a full disk, EACCES, ENOENT, EISDIR, ...), or 0
  /// when none failed (a bad argument, a blocked database).
  KULONG SaveCoreImageData(const wchar_t* const file_name);
  /// Loads a TIFF file into the current core image (CoreImageData::Load()).
  /// @return 0, IDB_ERR_BLOCKED, or its codes (returned only, not stored).
  /// @par errno
  /// After a failure, the operating system's error of the file operation
  /// that failed (ENOSPC for a full disk, EACCES, ENOENT, EISDIR, ...), or 0
  /// when none failed (a bad argument, a blocked database, a malformed file).
  KULONG LoadCoreImageData(const wchar_t* const file_name);
  /// The state of the current core image's buffer.
  /// @return -1 no buffer, 0 complete, 1 incomplete; IDB_ERR_BLOCKED (as
  ///         an int) while blocked.
  int CheckCoreImageBuffer();
  /// Clears the current core image's buffer and write point.
  /// @return 0, IDB_ERR_BLOCKED, IDB_ERR_CORE_RANGE without a buffer
  ///         (returned only, not stored).
  KULONG ZeroSetCoreImageBuffer();
  /// Writes the number of the current core image (1 or 2) to `number`.
  /// @return 0, IDB_ERR_BLOCKED, IDB_ERR_NULL_ARGUMENT (not stored).
  KULONG GetCurrentCoreImageData(unsigned char* number);
  /// Makes core image 1 or 2 the current one for the calls above.
  /// @return 0, IDB_ERR_BLOCKED; any other number: IDB_ERR_BAD_SELECTOR
  ///         (stored).
  KULONG SetCurrentCoreImageData(unsigned char number);

  /// @}

  /// @name Rings, selected by 1 or 2
  /// Gate; any other number stores and returns IDB_ERR_BAD_SELECTOR.
  /// @{

  /// CRing::Read() on ring `ring` (1 or 2): copies `count` bytes out,
  /// waiting until they are there (or, after the end-of-write flag, takes
  /// the shorter rest and writes its length to `delivered`, which may be
  /// null otherwise).
  /// @return 0, IDB_ERR_BLOCKED, IDB_ERR_NULL_ARGUMENT for a null
  ///         destination (not stored), IDB_ERR_BAD_SELECTOR, or the ring's
  ///         codes (stored).
  KULONG ReadRingBuffer(unsigned char ring, unsigned char* destination, KULONG count, KULONG* delivered);
  /// CRing::Write() on ring `ring` (1 or 2): copies `count` bytes in,
  /// waiting until there is room for all of them.
  /// @return 0, IDB_ERR_BLOCKED, IDB_ERR_NULL_ARGUMENT for a null source
  ///         (not stored), IDB_ERR_BAD_SELECTOR, or the ring's codes
  ///         (stored).
  KULONG WriteRingBuffer(unsigned char ring, const unsigned char* source, KULONG count);
  /// Puts the read side of ring `ring` back to offset 0 with wrap count 0
  /// (CRing::SetReadPosition()), typically together with
  /// ResetRingBufferWritePoint() before a new stream.
  /// @return 0, IDB_ERR_BLOCKED, IDB_ERR_BAD_SELECTOR (stored).
  KULONG ResetRingBufferReadPoint(unsigned char ring);
  /// Puts the write side of ring `ring` back to offset 0 with wrap count 0
  /// (CRing::SetWritePosition()).
  /// @return 0, IDB_ERR_BLOCKED, IDB_ERR_BAD_SELECTOR (stored).
  KULONG ResetRingBufferWritePoint(unsigned char ring);
  /// Sets (`end` non-zero) or clears the end-of-write flag of ring `ring`:
  /// the writer says that no more bytes come, so the reader may take a
  /// shorter rest.
  /// @return 0, IDB_ERR_BLOCKED, IDB_ERR_BAD_SELECTOR (stored).
  KULONG SetEndWriteBuffer(unsigned char ring, int end);
  /// Writes ring `ring`'s end-of-write flag to `end`. A null pointer gives
  /// IDB_ERR_NULL_ARGUMENT, tested before the number.
  /// @return 0, IDB_ERR_BLOCKED, IDB_ERR_NULL_ARGUMENT (not stored),
  ///         IDB_ERR_BAD_SELECTOR (stored).
  KULONG GetEndWriteBuffer(unsigned char ring, int* end);
  /// Writes 1 to `started` when ring `ring` holds unread bytes, else 0. A
  /// null pointer gives IDB_ERR_NULL_ARGUMENT, tested before the number.
  /// @return 0, IDB_ERR_BLOCKED, IDB_ERR_NULL_ARGUMENT (not stored),
  ///         IDB_ERR_BAD_SELECTOR (stored).
  KULONG GetStartWriteRingBuffer(unsigned char ring, int* started);
  /// Sets (`reset` non-zero) or clears ring `ring`'s read time-out reset
  /// flag: while it is set a waiting read never times out.
  /// @return 0, IDB_ERR_BLOCKED, IDB_ERR_BAD_SELECTOR (stored).
  KULONG ResetRingBufferTimeOutRead(unsigned char ring, int reset);
  /// Sets (`reset` non-zero) or clears ring `ring`'s write time-out reset
  /// flag: while it is set a waiting write never times out.
  /// @return 0, IDB_ERR_BLOCKED, IDB_ERR_BAD_SELECTOR (stored).
  KULONG ResetRingBufferTimeOutWrite(unsigned char ring, int reset);
  /// Writes ring `ring`'s capacity in bytes to `size` when the pointer is
  /// not null (0 while the ring is closed).
  /// @return 0, IDB_ERR_BLOCKED, IDB_ERR_BAD_SELECTOR (stored).
  KULONG GetRingBufferSize(unsigned char ring, KULONG* size);

  /// @}

  /// @name Scan images
  /// Scanning side.
  /// @{

  /// Creates the current scan image, allocates its storage, queues it for
  /// delivery at once and counts the page. Gate.
  ///
  /// When memory runs out (IDB_ERR_XFER_GLOBAL_ALLOC) it falls back: with
  /// delivery mode 0 or storage flag 1 it first waits, polling every 50 ms
  /// with no time limit, until the delivering side has closed every page
  /// scanned so far (or the database is blocked), and tries again; delivery
  /// mode 0 never uses segments, any other mode then (or at once, with a
  /// storage flag other than 1) tries temporary-file segments. Queueing
  /// waits, polling every 50 ms, while the queue is full.
  ///
  /// @param width pixels per scan line (not 0).
  /// @param height scan lines (not 0).
  /// @param bits_per_sample 1, 8 or 16.
  /// @param samples_per_pixel 1 (grey) or 3 (RGB).
  /// @param orientation 0 to 7: how scan lines become picture rows (0 as
  ///        scanned, 1 mirrored left to right, 2 flipped top to bottom, 3
  ///        half a turn; 4 to 7 quarter turns and diagonal mirrors, with
  ///        width and height exchanged).
  /// @param resolution dots per inch (not 0).
  /// @param storage_flag the host's storage flag; non-zero with delivery
  ///        mode 2 puts the image in segments from the start; 1 makes a
  ///        mode other than 0 wait for delivery before falling back to
  ///        segments. Kept in XFER_IMAGE_PROPERTY::StorageFlag.
  /// @param delivery_mode 0: wait for memory, never segments; 2: RGB
  ///        samples kept in the order given (red, green, blue) instead of
  ///        the DIB order blue, green, red; other values: fall back to
  ///        segments.
  /// @param storage_kind 1 one block of memory (can be handed out as a DIB
  ///        handle), 2 temporary-file segments.
  /// @param directory folder for the segment files; null or empty means
  ///        the system's temporary folder.
  /// @return 0; IDB_ERR_BLOCKED (not stored; also when the database is
  ///         blocked during a wait, the image then stays the current scan
  ///         image, unqueued); IDB_ERR_IMAGE_BUSY (a current scan image
  ///         exists, or queueing failed), IDB_ERR_NO_IMAGE (another thread
  ///         gave the image up meanwhile), IDB_ERR_XFER_STORAGE,
  ///         IDB_ERR_XFER_GLOBAL_ALLOC,
  ///         IDB_ERR_ALLOC_ZERO_SIZE, IDB_ERR_ALLOC_BITS,
  ///         IDB_ERR_ALLOC_SAMPLES, IDB_ERR_ALLOC_ORIENTATION (stored; the
  ///         image stays the current scan image, uncounted, until
  ///         DeleteScanImageData()).
  /// @par errno
  /// After a failure, the operating system's error of the file operation
  /// that failed (ENOSPC for a full disk, EACCES, ENOENT, EISDIR, ...), or 0
  /// when none failed (a bad argument, a blocked database, memory).
  KULONG AllocateScanImageData(KULONG width, KULONG height, KULONG bits_per_sample, KULONG samples_per_pixel,
                               KULONG orientation, KULONG resolution, int storage_flag,
                               unsigned char delivery_mode, KULONG storage_kind, const wchar_t* directory);
  /// Writes the current scan image's storage kind (1 memory, 2 segments)
  /// to `storage_kind`.
  /// @return 0, IDB_ERR_BLOCKED, IDB_ERR_NULL_ARGUMENT (not stored),
  ///         IDB_ERR_NO_IMAGE (stored).
  KULONG GetScanImageDataAllocType(unsigned char* storage_kind);
  /// Writes `line_count` scan lines into the current scan image, placing
  /// each in the picture as the image's orientation says. Lines come in
  /// batches of any size, each line written once; the delivering side may
  /// read rows of the same image meanwhile.
  /// @param source the lines: line j starts at `source + j * pitch`. Each
  ///        holds one scan line's pixels: with 1 bit per sample one bit per
  ///        pixel, most significant bit first; otherwise 1, 2, 3 or 6 bytes
  ///        per pixel, samples in the order red, green, blue.
  /// @param first_line number of the first of them in the whole scan, from
  ///        0 in scan order.
  /// @param line_count number of lines (0 does nothing).
  /// @param pitch bytes from the start of one source line to the next (at
  ///        least the packed line length).
  /// @return 0 (also when the image was aborted during a write of
  ///         orientation 0 to 3, which then stops early), IDB_ERR_BLOCKED
  ///         (not stored), IDB_ERR_NULL_ARGUMENT (not stored),
  ///         IDB_ERR_NO_IMAGE, IDB_ERR_XFER_MAP (lines beyond the image, or
  ///         a row that cannot be addressed) (stored).
  /// @par errno
  /// After a failure, the operating system's error of the file operation
  /// that failed (ENOSPC for a full disk, EACCES, ENOENT, EISDIR, ...), or 0
  /// when none failed (a bad argument, a blocked database).
  KULONG WriteScanImageData(const unsigned char* source, KULONG first_line, KULONG line_count, KULONG pitch);
  /// Stores the current scan image's save file name, which the delivering
  /// side reads with GetXferImageDataSaveFileName().
  /// @param name a zero-terminated wide string of fewer than 260 characters.
  /// @return 0, IDB_ERR_BLOCKED, IDB_ERR_NULL_ARGUMENT (not stored),
  ///         IDB_ERR_NO_IMAGE, IDB_ERR_XFER_SAVE (name of 260 characters or
  ///         more, nothing stored) (stored).
  KULONG SetScanImageDataSaveFileName(const wchar_t* name);
  /// Stores the host's document type code with the current scan image.
  /// @return 0, IDB_ERR_BLOCKED (not stored), IDB_ERR_NO_IMAGE (stored).
  KULONG SetScanImageDataDocumentType(unsigned short document_type);
  /// Marks the current scan image complete and lets it go (it stays queued
  /// or delivered); the next image may then be allocated.
  /// @return 0, IDB_ERR_BLOCKED (not stored), IDB_ERR_NO_IMAGE (stored).
  KULONG SetEnableReadXferData();
  /// Gives up the current scan image wherever it sits (queue slot, current
  /// transfer image), lowers the scanned page count if it was counted and
  /// zeroes the transferred line information. No gate.
  /// @return always 0.
  KULONG DeleteScanImageData();

  /// @}

  /// @name Transfer queue
  /// @{

  /// Queues `*image`, which must be the current scan image, waiting (every
  /// 50 ms, no time limit) while the queue is full. AllocateScanImageData()
  /// calls it; hosts rarely need to.
  /// @return 0, IDB_ERR_BLOCKED (also during the wait; not stored),
  ///         IDB_ERR_NO_IMAGE (the image is gone; not stored),
  ///         IDB_ERR_IMAGE_BUSY (null image or slot taken; stored).
  KULONG SetXferImageToDataQueue(const XferImageData** image);
  /// Takes the oldest queued image as the current transfer image unless one
  /// is set; an empty queue is not a failure. Does not wait.
  /// @return 0, IDB_ERR_BLOCKED (not stored), IDB_ERR_IMAGE_BUSY (another
  ///         thread set a transfer image meanwhile; stored, the image stays
  ///         queued).
  KULONG SetXferImageFromDataQueue();

  /// @}

  /// @name Transfer images
  /// Delivering side.
  /// @{

  /// Takes an image from the queue first (SetXferImageFromDataQueue()),
  /// then writes 1 to `valid` when a transfer image with a valid property
  /// is there, else 0. Delivering threads poll it to wait for the next
  /// page; it does not wait itself.
  /// @return 0, IDB_ERR_BLOCKED, IDB_ERR_NULL_ARGUMENT (not stored),
  ///         IDB_ERR_IMAGE_BUSY (stored).
  KULONG IsEnableGetXferProperty(int* valid);
  /// Fills `property` with the current transfer image's geometry and
  /// sample order (see XFER_IMAGE_PROPERTY); available as soon as the image
  /// is allocated, before its lines are written.
  /// @return 0, IDB_ERR_BLOCKED (not stored), IDB_ERR_NO_IMAGE,
  ///         IDB_ERR_XFER_PROPERTY_ARG for a null record (stored).
  KULONG GetXferImageProperty(XFER_IMAGE_PROPERTY* property);
  /// Writes 1 to `complete` when the current transfer image has been marked
  /// complete (SetEnableReadXferData()), else 0, also without a transfer
  /// image. Does not wait.
  /// @return 0, IDB_ERR_BLOCKED, IDB_ERR_NULL_ARGUMENT (not stored).
  KULONG IsEnableReadXferData(int* complete);
  /// Copies stored rows of the current transfer image, in the stored
  /// orientation and sample order (see XFER_IMAGE_PROPERTY: BottomUp,
  /// SwapSamples), packed one after another into `destination`. Rows may
  /// be read while the image is still being written (rows in orientations 0
  /// and 1 arrive in order); the call does not wait for them.
  /// @param destination room for `row_count * bytes_per_row` bytes.
  /// @param first_row the first row, counted from the top of the picture.
  /// @param row_count rows to copy (0 does nothing).
  /// @param bytes_per_row bytes taken from each row, at most
  ///        XFER_IMAGE_PROPERTY::BytesPerLine.
  /// @return 0, IDB_ERR_BLOCKED, IDB_ERR_NULL_ARGUMENT (not stored),
  ///         IDB_ERR_NO_IMAGE, IDB_ERR_XFER_MAP (rows beyond the height or
  ///         `bytes_per_row` above the row length; nothing copied)
  ///         (stored).
  KULONG ReadXferImageData(unsigned char* destination, KULONG first_row, KULONG row_count, KULONG bytes_per_row);
  /// Copies the current transfer image's save file name into `buffer`.
  /// @param buffer room for `size` wide characters, the terminating zero
  ///        included.
  /// @param size the buffer's size in wide characters (not 0).
  /// A buffer too small for the name, like a null one or one of size 0, is
  /// the caller's mistake: returned, not stored.
  /// @return 0, IDB_ERR_BLOCKED, IDB_ERR_NULL_ARGUMENT (null buffer or size
  ///         0), IDB_ERR_XFER_SAVE when the name does not fit (the buffer
  ///         then holds an empty string) (not stored); IDB_ERR_NO_IMAGE
  ///         (stored).
  KULONG GetXferImageDataSaveFileName(wchar_t* buffer, KULONG size);
  /// Writes the current transfer image's document type code.
  /// @return 0, IDB_ERR_BLOCKED, IDB_ERR_NULL_ARGUMENT (not stored),
  ///         IDB_ERR_NO_IMAGE (stored).
  KULONG GetXferImageDataDocumentType(unsigned short* document_type);
  /// Hands the complete current transfer image's memory block out as a DIB
  /// handle (a packed DIB: info header, palette, rows bottom-up, RGB as
  /// blue, green, red). From then on the host owns the block and releases
  /// it with korval_global_free(); the image itself is closed as usual with
  /// CloseXferImageData(). Segment images cannot be handed out.
  /// @param handle receives the handle; null unless it was handed out.
  /// @return 0, IDB_ERR_BLOCKED, IDB_ERR_NULL_ARGUMENT (not stored);
  ///         IDB_ERR_NO_IMAGE (no image, not complete, or no memory block),
  ///         IDB_ERR_DIB_LINE_ALLOC, IDB_ERR_XFER_MAP (stored).
  KULONG GetXferImageDataDIBHandle(void** handle);
  /// Writes the complete current transfer image as a BMP file at `path`,
  /// replacing an existing file only with a complete one, and records the
  /// path as the image's save file name.
  /// @return 0, IDB_ERR_BLOCKED (not stored), IDB_ERR_XFER_SAVE for a null
  ///         path (not stored); IDB_ERR_NO_IMAGE (none or not complete),
  ///         IDB_ERR_XFER_SAVE (file not written), IDB_ERR_XFER_STORAGE and
  ///         row read codes (stored; the old file stays).
  /// @par errno
  /// After a failure, the operating system's error of the file operation
  /// that failed (ENOSPC for a full disk, EACCES, ENOENT, EISDIR, ...), or 0
  /// when none failed (a bad argument, a blocked database).
  KULONG SaveXferImageData(const wchar_t* const path);
  /// Deletes the complete current transfer image, counts the delivered page
  /// (which may end an allocation's wait for delivery) and zeroes the
  /// transferred line information.
  /// @return 0, IDB_ERR_BLOCKED (not stored), IDB_ERR_NO_IMAGE (none, or not
  ///         complete yet; stored).
  KULONG CloseXferImageData();
  /// Deletes every transfer image (queued, being scanned or delivered),
  /// empties the queue and resets the page counters as ResetPageInfo().
  /// No gate; used after a cancel or failure and at the end of a session.
  void CloseAllXferImageData();

  /// @}

  /// @name Page counters
  /// No gate.
  /// @{

  /// Stores the number of pages the host expects.
  void SetTotalPage(int total);
  /// Copies the three counters of one moment; a null pointer does nothing.
  void GetPageInfo(IDB_PAGE_INFO* info);
  /// Sets the three counters at once.
  void SetPageInfo(const IDB_PAGE_INFO& info);
  /// Total 0, transfer page 1, scanned 0.
  void ResetPageInfo();
  /// Ends the session's page count: total at least 1; transfer page and
  /// scanned count := total.
  void ForceEndPage();

  /// @}

  /// @name Statistics
  /// @{

  /// Copies image statistic `kind` into `data` (`size` bytes, which must be
  /// the statistic's size). Kinds 3, 4, 5, 7, 9 to 16; `force` non-zero
  /// skips the gate.
  /// @return 0, IDB_ERR_BLOCKED (not stored); IDB_ERR_IMAGE_STAT_ARG (null
  ///         data or wrong size), IDB_ERR_BAD_SELECTOR (unknown kind)
  ///         (stored).
  KULONG GetImageStat(int kind, void* data, int size, int force);
  /// Stores image statistic `kind` from `data` (`size` bytes). Kinds 3, 4,
  /// 5, 7, 9 to 16; a heap block kind (7, 10, 11) takes the size of its
  /// first store and keeps it; `force` non-zero skips the gate.
  /// @return 0, IDB_ERR_BLOCKED (not stored); IDB_ERR_IMAGE_STAT_ARG (null
  ///         data, a size other than a table's or a heap block's first
  ///         size), IDB_ERR_STAT_ALLOC (no memory, or a value of the wrong
  ///         size), IDB_ERR_BAD_SELECTOR (stored).
  KULONG SetImageStat(int kind, const void* data, int size, int force);
  /// Sets image statistic `kind` to zero bytes (kinds 14 and 16, which
  /// start at 100, included); `force` non-zero skips the gate.
  /// @return 0, IDB_ERR_BLOCKED (not stored), IDB_ERR_BAD_SELECTOR
  ///         (stored).
  KULONG ResetImageStat(int kind, int force);
  /// Copies scan statistic `kind` (6 or 8) into `data` of `size` bytes.
  /// @return 0, IDB_ERR_BLOCKED, IDB_ERR_NULL_ARGUMENT (not stored);
  ///         IDB_ERR_SCAN_STAT_KIND (not a readable kind),
  ///         IDB_ERR_SCAN_STAT_ARG (size not the kind's) (stored).
  KULONG GetScanStat(int kind, void* data, int size);
  /// Stores scan statistic `kind` (6, 8, 9, 10 or 11) from `data` of `size`
  /// bytes.
  /// @return 0, IDB_ERR_BLOCKED, IDB_ERR_NULL_ARGUMENT (not stored);
  ///         IDB_ERR_BAD_SELECTOR (unknown kind), IDB_ERR_SCAN_STAT_ARG
  ///         (size not the kind's) (stored).
  KULONG SetScanStat(int kind, const void* data, int size);

  /// @}

  /// @name Progress and line information
  /// Gate; nothing stored.
  /// @{

  /// Stores the processing stage's pair (for example lines done and page
  /// number); the library gives the numbers no meaning.
  /// @return 0, IDB_ERR_BLOCKED.
  KULONG SetProcessedLineInfo(const PROCESS_LINE_INFO& info);
  /// Sets the processed pair to 0, 0.
  /// @return 0, IDB_ERR_BLOCKED.
  KULONG ResetProcessedLineInfo();
  /// Stores the delivery stage's (transferred) pair.
  /// @return 0, IDB_ERR_BLOCKED.
  KULONG SetXferLineInfo(const PROCESS_LINE_INFO& info);
  /// Copies the transferred pair into `info`.
  /// @return 0, IDB_ERR_BLOCKED, IDB_ERR_NULL_ARGUMENT.
  KULONG GetXferLineInfo(PROCESS_LINE_INFO* info);
  /// Sets the transferred pair to 0, 0 (CloseXferImageData() does so too).
  /// @return 0, IDB_ERR_BLOCKED.
  KULONG ResetXferLineInfo();
  /// Copies both pairs of one moment into `info`.
  /// @return 0, IDB_ERR_BLOCKED, IDB_ERR_NULL_ARGUMENT.
  KULONG GetProgressInfo(PROGRESS_INFO* info);

  /// @}

  /// @name Crop frame list
  /// Gate; IDB_ERR_CROP_INDEX stored.
  /// @{

  /// Appends `frame` at the back of the list (30 frames at most).
  /// @return 0, IDB_ERR_BLOCKED (not stored), IDB_ERR_CROP_INDEX when the
  ///         list is full (stored).
  KULONG PushBackCropData(const UIP_CropData& frame);
  /// Takes the front frame into `frame` and removes it; an empty list gives
  /// 32 zero bytes and 0.
  /// @return 0, IDB_ERR_BLOCKED (also when a cancel comes between the copy
  ///         and the removal: the frame is copied and stays listed),
  ///         IDB_ERR_NULL_ARGUMENT (not stored).
  KULONG PopUpCropData(UIP_CropData* frame);
  /// Copies frame `index` (from 0 at the front) into `frame`.
  /// @return 0, IDB_ERR_BLOCKED, IDB_ERR_NULL_ARGUMENT (not stored),
  ///         IDB_ERR_CROP_INDEX for an index outside the list (stored).
  KULONG GetCropData(int index, UIP_CropData* frame);
  /// Replaces frame `index` (from 0 at the front) with `frame`.
  /// @return 0, IDB_ERR_BLOCKED (not stored), IDB_ERR_CROP_INDEX for an
  ///         index outside the list (stored).
  KULONG SetCropData(int index, const UIP_CropData& frame);
  /// Removes frame `index`, moving the later frames forward. An index
  /// outside an empty list gives 0.
  /// @return 0, IDB_ERR_BLOCKED (not stored), IDB_ERR_CROP_INDEX for an
  ///         index outside a non-empty list (stored).
  KULONG DeleteCropData(int index);
  /// Empties the list.
  /// @return 0, IDB_ERR_BLOCKED.
  KULONG ResetCropData();
  /// The number of frames listed, or -1 while blocked.
  int GetCropDataSize();

  /// @}

  /// @name Worker thread flags
  /// No gate.
  /// @{

  /// Raises (`value` non-zero) or lowers the flag of a worker thread, so
  /// that a controlling thread can wait for the workers with
  /// WaitThreadFlag() before it joins them.
  /// @param selector kScanningThreadFlag, kDeliveringThreadFlag or
  ///        kOtherWorkerThreadFlag (2, 3 or 4; one per worker).
  /// @param value non-zero raises the flag, 0 lowers it.
  /// @return 0; any other selector: IDB_ERR_BAD_SELECTOR (stored).
  KULONG SetThreadFlag(unsigned char selector, int value);
  /// Lowers all three worker thread flags.
  void ClearThreadFlag();
  /// Waits until all three flags are down, polling every 100 ms.
  /// @param limit the longest wait in milliseconds.
  /// @return 0, or IDB_ERR_THREAD_WAIT_TIMEOUT (stored) once `limit` ms
  ///         have passed with a flag still raised.
  KULONG WaitThreadFlag(KULONG limit);
  /// @}

 private:
  // Owns one statistics block from the Env allocator.
  struct StatBlockFree {
    void operator()(unsigned char* block) const;
  };
  struct StatBlock {
    std::unique_ptr<unsigned char[], StatBlockFree> data;
    int size = 0;
  };
  struct StatTarget;

  struct ScanRequest;

  CoreImageData& CurrentCoreImage();
  CRing* SelectRing(unsigned char number);
  // Sets the terminate flags of the rings and core images and the abort
  // flags of the queued transfer images.
  void MarkBlocked();
  // Deletes every queued image, then the current scan and transfer images,
  // clearing every other pointer to each first.
  void ReleaseAllImages();
  void DestroyImage(XferImageData* image);
  void ForgetScanImage() KORVAL_REQUIRES(ScanImageLock);
  // Runs `work(image)` on the current scan or transfer image under its
  // pointer's lock; IDB_ERR_NO_IMAGE without one.
  template <typename Work>
  KULONG WithScanImage(Work&& work);
  template <typename Work>
  KULONG WithXferImage(Work&& work);
  KULONG AllocateAttempt(const XferImageData* image, const ScanRequest& request, KULONG storage_kind);
  void WaitForDelivery();
  // Whether an image is queued or being delivered, so that a delivery can
  // still end the wait for memory.
  bool DeliveryPending();
  void CountScannedPage(const XferImageData* image);
  KULONG QueueScanImage(const XferImageData** image);
  KULONG TakeFromQueue();
  // Removes `image` from the queue slot that holds it, keeping the order
  // of the others.
  void RemoveFromQueue(const XferImageData* image) KORVAL_REQUIRES(QueueLock);
  KULONG CloseTransferImage();
  void ClearImageStatistics() KORVAL_REQUIRES(ImageStatLock);
  void ResetScanStatistics() KORVAL_REQUIRES(ScanStatLock);
  StatTarget LocateImageStat(int kind) KORVAL_REQUIRES(ImageStatLock);
  KULONG RemoveCropFrame(int index) KORVAL_REQUIRES(CropLock);
  bool AllThreadFlagsDown();
  // Wake the waits for room in the queue and for delivery (after a change
  // of the queue, the current images, the page counts, the error or the
  // cancel flag), and the wait for the thread flags.
  void WakeQueueWaiters();
  void WakeThreadFlagWaiters();

  CoreImageData m_CoreImage1;
  CoreImageData m_CoreImage2;
  std::uint8_t m_CurrentCoreImage KORVAL_GUARDED_BY(CurrentCoreLock);
  CRing m_Ring1;
  CRing m_Ring2;
  std::int32_t m_TotalPage KORVAL_GUARDED_BY(PageLock);
  XferImageData* m_ScanImage KORVAL_GUARDED_BY(ScanImageLock);
  XferImageData* m_XferImage KORVAL_GUARDED_BY(XferImageLock);
  XferImageData* m_Queue[kQueueSlots] KORVAL_GUARDED_BY(QueueLock);
  std::uint16_t m_QueueWrite KORVAL_GUARDED_BY(QueueLock);
  std::uint16_t m_QueueRead KORVAL_GUARDED_BY(QueueLock);
  std::int32_t m_ScanPage KORVAL_GUARDED_BY(PageLock);
  std::int32_t m_XferPage KORVAL_GUARDED_BY(PageLock);

  // Image statistics, by kind.
  std::uint32_t m_StatKind9 KORVAL_GUARDED_BY(ImageStatLock);
  unsigned char m_StatKind3[0x60000] KORVAL_GUARDED_BY(ImageStatLock);
  StatBlock m_StatKind10 KORVAL_GUARDED_BY(ImageStatLock);
  StatBlock m_StatKind11 KORVAL_GUARDED_BY(ImageStatLock);
  unsigned char m_StatKind4And5[8192] KORVAL_GUARDED_BY(ImageStatLock);
  StatBlock m_StatKind7 KORVAL_GUARDED_BY(ImageStatLock);
  std::uint16_t m_StatKind12 KORVAL_GUARDED_BY(ImageStatLock);
  std::uint32_t m_StatKind14 KORVAL_GUARDED_BY(ImageStatLock);
  std::uint32_t m_StatKind16 KORVAL_GUARDED_BY(ImageStatLock);
  std::uint32_t m_StatKind13 KORVAL_GUARDED_BY(ImageStatLock);
  std::uint16_t m_StatKind15 KORVAL_GUARDED_BY(ImageStatLock);

  // Scan statistics S1, S2, S3, S4 and one value no operation addresses.
  std::uint32_t m_ScanStat[5] KORVAL_GUARDED_BY(ScanStatLock);

  // Transferred pair, then processed pair.
  KULONG m_XferLine[2] KORVAL_GUARDED_BY(LineInfoLock);
  KULONG m_ProcessedLine[2] KORVAL_GUARDED_BY(LineInfoLock);

  UIP_CropData m_CropFrames[kCropFrames] KORVAL_GUARDED_BY(CropLock);
  std::int32_t m_CropCount KORVAL_GUARDED_BY(CropLock);

  CCriticalSection ImageStatLock;
  CCriticalSection ScanStatLock;
  CCriticalSection LineInfoLock;
  CCriticalSection CropLock;
  CCriticalSection ErrorLock;
  CCriticalSection CancelLock;
  CCriticalSection CurrentCoreLock;
  CCriticalSection XferImageLock;
  CCriticalSection ScanImageLock;
  CCriticalSection QueueLock;
  CCriticalSection PageLock;
  CCriticalSection ThreadFlagLock;

  KULONG m_ErrorCode KORVAL_GUARDED_BY(ErrorLock);
  std::int32_t m_CancelFlag KORVAL_GUARDED_BY(CancelLock);
  // Written and read by different threads without a lock.
  std::atomic<IDB_MESSAGE_BOX_PROC> m_MessageBoxProc;
  // Flags of selectors 2, 4 and 3, in that order.
  std::int32_t m_ThreadFlag2 KORVAL_GUARDED_BY(ThreadFlagLock);
  std::int32_t m_ThreadFlag4 KORVAL_GUARDED_BY(ThreadFlagLock);
  std::int32_t m_ThreadFlag3 KORVAL_GUARDED_BY(ThreadFlagLock);

  // Whether the current scan image has been counted in the scanned page
  // count (so that giving it up lowers the count only then) and whether it
  // has been queued (so that it sits in one slot at most).
  bool m_ScanImageCounted KORVAL_GUARDED_BY(ScanImageLock);
  bool m_ScanImageQueued KORVAL_GUARDED_BY(ScanImageLock);

  // Thread-safe by themselves; null when they could not be created (the
  // waits then only sleep).
  std::unique_ptr<korval::platform::WakeEvent> m_QueueWake;
  std::unique_ptr<korval::platform::WakeEvent> m_ThreadFlagWake;
};

/// The one image database of the process; constructed before g_ParamDB and
/// destroyed after it.
extern KORVAL_API ImageDB g_ImageDB;

#endif  // KORVAL_IMAGE_DB_H_
