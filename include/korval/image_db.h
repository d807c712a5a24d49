// ImageDB: the image database that the driver's modules share through
// g_ImageDB. It carries image data from the scanning thread to the
// delivering thread (two core images, two rings, and transfer images: one
// being scanned, a queue of 10002 waiting ones, one being delivered) and the
// state all modules share: the first failure since the last reset, the
// cancel flag, page counters, statistics, progress, crop frames and worker
// thread flags.
//
// Thread rule: any number of host threads call it at once. Every piece of
// shared state has a lock of its own (the twelve locks below, in this
// order), held only for one read, write or copy and never while waiting;
// waits poll between sleeps that every change they wait for cuts short. Where locks nest: QueueLock before XferImageLock
// and ScanImageLock, ScanImageLock before XferImageLock, and those before
// the own lock of a transfer image; a caller never holds XferImageLock or
// ScanImageLock while it stores a failure.
//
// The gate: while a failure is stored or a cancel is pending, nearly every
// operation returns IDB_ERR_BLOCKED (or does nothing) until a reset.
// Unless an operation says otherwise, a null output, source or record
// pointer gives IDB_ERR_NULL_ARGUMENT right after the gate, not stored.
//
// Transfer images are owned here. One image may at once be the current
// scan image, sit in one queue slot and be the current transfer image;
// whoever deletes it clears the other pointers to it first.
//
// Hosts join the threads that call the library before the process exits:
// the destructor sets every terminate, abort and cancel flag first so that
// waiting threads leave, but it cannot wait for them.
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

class KORVAL_API ImageDB {
 public:
  // Slots of the transfer queue.
  static constexpr std::size_t kQueueSlots = 10002;
  // Frames the crop list holds.
  static constexpr int kCropFrames = 30;

  // Builds the start state; the rings have no storage until Initialize.
  ImageDB();
  // Sets every terminate, abort and cancel flag so that waiting threads
  // leave, then frees everything the object owns.
  ~ImageDB();
  ImageDB(const ImageDB&) = delete;
  ImageDB& operator=(const ImageDB&) = delete;

  // --- Life cycle ------------------------------------------------------
  // Puts everything but the core images, the progress and line counts and
  // the rings' flags back into the start state, releases every transfer
  // image and opens both rings (ids 0 and 1). 0, or IDB_ERR_RING_ALLOC
  // (stored; ring 2 then stays closed and the ids keep their values).
  KULONG Initialize();

  // --- Error, cancel and block-out (no gate) ----------------------------
  // The stored failure, 0 when none.
  KULONG GetErrorMessage();
  // Stores `code` as the failure unless a cancel is pending or a failure is
  // already stored (the first one wins, also when threads race); then sets
  // every terminate and abort flag, so that waiters leave, and calls the
  // message-box callback once with the code.
  void SetErrorMessage(KULONG code);
  // Clears the stored failure, the cancel flag and the terminate flags of
  // the rings and core images.
  void ResetErrorMessage();
  // Sets the cancel flag unless blocked already, and every terminate and
  // abort flag; the callback is not called.
  void SetCancelFlag();
  int GetCancelFlag();
  // Clears what ResetErrorMessage clears, the rings' end-of-write flags and
  // the three worker thread flags.
  void ResetCancelFlag();
  // 1 while a cancel is pending or a failure is stored, else 0.
  int IsBlockOut();
  // Stores the callback; a null pointer keeps the previous one.
  void SetMessageBoxProc(IDB_MESSAGE_BOX_PROC proc);

  // --- Current core image (gate; the number is read once per call) ------
  // Copies the property: 0, IDB_ERR_NULL_ARGUMENT.
  KULONG GetCoreImageProperty(CORE_IMAGE_PROPERTY* property);
  // CoreImageData::SetCoreImageProperty; failures stored.
  KULONG SetCoreImageProperty(const CORE_IMAGE_PROPERTY& property);
  // CoreImageData::ReadBuffer (waits for the bytes); failures stored.
  KULONG ReadCoreImageBuffer(unsigned char* destination, KULONG offset, KULONG count);
  // CoreImageData::WriteBuffer; failures stored.
  KULONG WriteCoreImageBuffer(unsigned char* const source, KULONG offset, KULONG count);
  void ResetCoreImageWritePoint();
  void SetCoreImageWritePoint();
  // Saves as TIFF; failures stored. A null name: IDB_ERR_CORE_SAVE, not
  // stored.
  KULONG SaveCoreImageData(const wchar_t* const file_name);
  // Loads a TIFF; failures returned only.
  KULONG LoadCoreImageData(const wchar_t* const file_name);
  // -1 no buffer, 0 complete, 1 incomplete; IDB_ERR_BLOCKED as an int.
  int CheckCoreImageBuffer();
  // Clears the buffer; failures returned only.
  KULONG ZeroSetCoreImageBuffer();
  // Writes the current number (1 or 2): 0, IDB_ERR_NULL_ARGUMENT.
  KULONG GetCurrentCoreImageData(unsigned char* number);
  // 1 or 2: 0; any other number: IDB_ERR_BAD_SELECTOR (stored).
  KULONG SetCurrentCoreImageData(unsigned char number);

  // --- Rings, selected by 1 or 2 (gate; any other number stores and
  // returns IDB_ERR_BAD_SELECTOR) ----------------------------------------
  // CRing::Read; failures stored. A null destination: IDB_ERR_NULL_ARGUMENT.
  KULONG ReadRingBuffer(unsigned char ring, unsigned char* destination, KULONG count, KULONG* delivered);
  // CRing::Write; failures stored. A null source: IDB_ERR_NULL_ARGUMENT.
  KULONG WriteRingBuffer(unsigned char ring, unsigned char* const source, KULONG count);
  KULONG ResetRingBufferReadPoint(unsigned char ring);
  KULONG ResetRingBufferWritePoint(unsigned char ring);
  KULONG SetEndWriteBuffer(unsigned char ring, int end);
  // A null pointer: IDB_ERR_NULL_ARGUMENT, tested before the number.
  KULONG GetEndWriteBuffer(unsigned char ring, int* end);
  // A null pointer: IDB_ERR_NULL_ARGUMENT, tested before the number.
  KULONG GetStartWriteRingBuffer(unsigned char ring, int* started);
  KULONG ResetRingBufferTimeOutRead(unsigned char ring, int reset);
  KULONG ResetRingBufferTimeOutWrite(unsigned char ring, int reset);
  // Writes the capacity when the pointer is not null.
  KULONG GetRingBufferSize(unsigned char ring, KULONG* size);

  // --- Scan images (scanning side) ---------------------------------------
  // Creates the current scan image, allocates its storage (falling back
  // between memory and segment files, and waiting for delivery when memory
  // runs out, as the delivery mode says), queues it and counts the page.
  // Delivery mode 0 waits for memory and never uses segments; mode 2 keeps
  // RGB samples in the order given; a null or empty `directory` means the
  // system's temporary folder. 0, IDB_ERR_BLOCKED (also when blocked while
  // waiting; the image then stays, unqueued), IDB_ERR_IMAGE_BUSY,
  // IDB_ERR_XFER_STORAGE and the allocation codes (stored; the image stays
  // the current scan image, uncounted, until DeleteScanImageData).
  KULONG AllocateScanImageData(KULONG width, KULONG height, KULONG bits_per_sample, KULONG samples_per_pixel,
                               KULONG orientation, KULONG resolution, int storage_flag,
                               unsigned char delivery_mode, KULONG storage_kind, wchar_t* const directory);
  KULONG GetScanImageDataAllocType(unsigned char* storage_kind);
  KULONG WriteScanImageData(unsigned char* source, KULONG first_line, KULONG line_count, KULONG pitch);
  KULONG SetScanImageDataSaveFileName(const wchar_t* name);
  KULONG SetScanImageDataDocumentType(unsigned short document_type);
  // Marks the current scan image complete and lets it go (it stays queued
  // or delivered); the next image may then be allocated.
  KULONG SetEnableReadXferData();
  // Gives up the current scan image wherever it sits; no gate, always 0.
  KULONG DeleteScanImageData();

  // --- Transfer queue ------------------------------------------------------
  // Queues `*image`, which must be the current scan image, waiting while the
  // queue is full: 0, IDB_ERR_BLOCKED (also during the wait), IDB_ERR_NO_IMAGE
  // (the image is gone; not stored), IDB_ERR_IMAGE_BUSY (stored).
  KULONG SetXferImageToDataQueue(const XferImageData** image);
  // Takes the oldest queued image as the current transfer image unless one
  // is set: 0, IDB_ERR_BLOCKED, IDB_ERR_IMAGE_BUSY (stored; the image stays
  // queued).
  KULONG SetXferImageFromDataQueue();

  // --- Transfer images (delivering side) -----------------------------------
  // Takes an image from the queue first; writes the property-valid flag, or
  // 0 without a transfer image.
  KULONG IsEnableGetXferProperty(int* valid);
  // A null record: IDB_ERR_XFER_PROPERTY_ARG (stored).
  KULONG GetXferImageProperty(XFER_IMAGE_PROPERTY* property);
  // Writes the complete flag, or 0 without a transfer image.
  KULONG IsEnableReadXferData(int* complete);
  KULONG ReadXferImageData(unsigned char* destination, KULONG first_row, KULONG row_count, KULONG bytes_per_row);
  KULONG GetXferImageDataSaveFileName(wchar_t* buffer, KULONG size);
  KULONG GetXferImageDataDocumentType(unsigned short* document_type);
  // Hands the image's memory block out as a DIB handle; failures stored.
  KULONG GetXferImageDataDIBHandle(void** handle);
  // Writes the image as a BMP file; failures stored. A null path:
  // IDB_ERR_XFER_SAVE, not stored.
  KULONG SaveXferImageData(const wchar_t* const path);
  // Deletes the complete transfer image and counts the delivered page:
  // 0, IDB_ERR_BLOCKED, IDB_ERR_NO_IMAGE (stored).
  KULONG CloseXferImageData();
  // Deletes every transfer image, empties the queue and resets the page
  // counters (no gate).
  void CloseAllXferImageData();

  // --- Page counters (no gate) --------------------------------------------
  void SetTotalPage(int total);
  // Copies the three counters; a null pointer does nothing.
  void GetPageInfo(IDB_PAGE_INFO* info);
  void SetPageInfo(const IDB_PAGE_INFO& info);
  // Total 0, transfer page 1, scanned 0.
  void ResetPageInfo();
  // Total at least 1; transfer page and scanned count := total.
  void ForceEndPage();

  // --- Statistics ----------------------------------------------------------
  // Kinds 3, 4, 5, 7, 9 to 16. `force` non-zero skips the gate. Failures
  // stored: IDB_ERR_IMAGE_STAT_ARG (also null data, and a size other than
  // a heap block's first size), IDB_ERR_STAT_ALLOC, IDB_ERR_BAD_SELECTOR.
  // Resetting a value sets it to 0 (kinds 14 and 16 included).
  KULONG GetImageStat(int kind, void* data, int size, int force);
  KULONG SetImageStat(int kind, const void* data, int size, int force);
  KULONG ResetImageStat(int kind, int force);
  // Kinds 6 and 8 to read, 6 and 8 to 11 to store. Failures stored:
  // IDB_ERR_SCAN_STAT_KIND, IDB_ERR_SCAN_STAT_ARG, IDB_ERR_BAD_SELECTOR; a
  // null pointer: IDB_ERR_NULL_ARGUMENT, not stored.
  KULONG GetScanStat(int kind, void* data, int size);
  KULONG SetScanStat(int kind, const void* data, int size);

  // --- Progress and line information (gate; nothing stored) -------------
  KULONG SetProcessedLineInfo(const PROCESS_LINE_INFO& info);
  KULONG ResetProcessedLineInfo();
  KULONG SetXferLineInfo(const PROCESS_LINE_INFO& info);
  KULONG GetXferLineInfo(PROCESS_LINE_INFO* info);
  KULONG ResetXferLineInfo();
  KULONG GetProgressInfo(PROGRESS_INFO* info);

  // --- Crop frame list (gate; IDB_ERR_CROP_INDEX stored) -----------------
  KULONG PushBackCropData(const UIP_CropData& frame);
  // Takes the front frame; an empty list gives 32 zero bytes and 0.
  KULONG PopUpCropData(UIP_CropData* frame);
  KULONG GetCropData(int index, UIP_CropData* frame);
  KULONG SetCropData(int index, const UIP_CropData& frame);
  // An index outside an empty list gives 0.
  KULONG DeleteCropData(int index);
  KULONG ResetCropData();
  // The count, or -1 while blocked.
  int GetCropDataSize();

  // --- Worker thread flags (no gate) -------------------------------------
  // Selector 2, 3 or 4: 0; any other: IDB_ERR_BAD_SELECTOR (stored).
  KULONG SetThreadFlag(unsigned char selector, int value);
  void ClearThreadFlag();
  // Polls every 100 ms until all three flags are down: 0, or
  // IDB_ERR_THREAD_WAIT_TIMEOUT (stored) once `limit` ms have passed.
  KULONG WaitThreadFlag(KULONG limit);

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

// The one image database of the process; constructed before g_ParamDB and
// destroyed after it.
extern KORVAL_API ImageDB g_ImageDB;

#endif  // KORVAL_IMAGE_DB_H_
