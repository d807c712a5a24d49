// SPDX-License-Identifier: MIT
// CSharedSection: a reader/writer lock for tables that are read far more
// often than they are changed. Any number of threads hold it shared at
// once; a thread that holds it exclusively holds it alone. It is not
// recursive: a holder never takes it again. A waiting writer goes before
// readers that come after it, so a stream of readers cannot starve it.
// Blocks at once when held (no spinning). Used inside the library only.
#ifndef KORVAL_SHARED_SECTION_H_
#define KORVAL_SHARED_SECTION_H_

#include <korval/export.h>

class KORVAL_CAPABILITY("mutex") CSharedSection {
 public:
  CSharedSection();
  ~CSharedSection();
  CSharedSection(const CSharedSection&) = delete;
  CSharedSection& operator=(const CSharedSection&) = delete;

  void Lock() KORVAL_ACQUIRE();
  void Unlock() KORVAL_RELEASE();
  void LockShared() KORVAL_ACQUIRE_SHARED();
  void UnlockShared() KORVAL_RELEASE_SHARED();

 private:
  alignas(64) unsigned char m_lock[1024];
};

#endif  // KORVAL_SHARED_SECTION_H_
