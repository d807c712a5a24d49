// CRing: a fixed block of memory used as a ring to stream bytes from one
// writing thread to one reading thread.
//
// The writer waits while the ring has no room for its whole request, the
// reader while fewer bytes than it asked for are there; a wait fails after
// the time-out count (180000 ms) without progress unless its time-out reset
// flag is set. The end-of-write flag lets the reader drain what is left; the
// terminate flag ends every wait within one poll interval.
//
// Thread rule: every member is guarded by the ring's lock, held only for
// one read, write or copy; waits poll with sleeps outside the lock.
#ifndef KORVAL_RING_H_
#define KORVAL_RING_H_

#include <cstdint>

#include <korval/critical_section.h>
#include <korval/export.h>
#include <korval/types.h>

class KORVAL_API CRing {
 public:
  CRing();
  ~CRing();
  CRing(const CRing&) = delete;
  CRing& operator=(const CRing&) = delete;

  // Allocates 30,000,000 bytes, else 10,000,000: 0 or IDB_ERR_RING_ALLOC.
  KULONG Open();
  // Frees the storage; capacity, positions, wrap counts and the terminate
  // flag become 0.
  void Close();
  // 0, IDB_ERR_RING_SIZE, IDB_ERR_BLOCKED, IDB_ERR_RING_WRITE_TIMEOUT,
  // IDB_ERR_NULL_ARGUMENT.
  KULONG Write(unsigned char* source, KULONG count);
  // `delivered` (optional) receives the count when the end of data came
  // with fewer bytes than asked: 0, IDB_ERR_RING_SIZE, IDB_ERR_BLOCKED,
  // IDB_ERR_RING_READ_TIMEOUT, IDB_ERR_NULL_ARGUMENT.
  KULONG Read(unsigned char* destination, KULONG count, KULONG* delivered);
  void SetWritePosition();
  void SetReadPosition();
  void SetTimeOutCount(KULONG milliseconds);
  void SetTerminate(int terminate);
  void SetEndWriteBuffer(int end);
  int GetEndWriteBuffer();
  int GetStartWriteBuffer();
  void ResetTimeOutRead(int reset);
  void ResetTimeOutWrite(int reset);
  void SetWaitCountRead(int slow);
  void SetWaitCountWrite(int slow);
  void GetBufferSize(KULONG* size);
  void SetID(unsigned short id);
  void Lock() KORVAL_ACQUIRE(m_Lock);
  void Unlock() KORVAL_RELEASE(m_Lock);

 private:
  unsigned char* m_Storage KORVAL_GUARDED_BY(m_Lock);
  KULONG m_Capacity KORVAL_GUARDED_BY(m_Lock);
  KULONG m_ReadPosition KORVAL_GUARDED_BY(m_Lock);
  KULONG m_WritePosition KORVAL_GUARDED_BY(m_Lock);
  KULONG m_ReadWrapCount KORVAL_GUARDED_BY(m_Lock);
  KULONG m_WriteWrapCount KORVAL_GUARDED_BY(m_Lock);
  KULONG m_TimeOutCount KORVAL_GUARDED_BY(m_Lock);
  int m_Terminate KORVAL_GUARDED_BY(m_Lock);
  int m_EndWrite KORVAL_GUARDED_BY(m_Lock);
  int m_ResetTimeOutRead KORVAL_GUARDED_BY(m_Lock);
  int m_ResetTimeOutWrite KORVAL_GUARDED_BY(m_Lock);
  int m_ReadWait KORVAL_GUARDED_BY(m_Lock);
  int m_WriteWait KORVAL_GUARDED_BY(m_Lock);
  CCriticalSection m_Lock;
  std::uint16_t m_ID;
};

#endif  // KORVAL_RING_H_
