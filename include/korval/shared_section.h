// SPDX-License-Identifier: MIT
/// @file
/// CSharedSection: a reader/writer lock for tables that are read far more
/// often than they are changed. Any number of threads hold it shared at
/// once; a thread that holds it exclusively holds it alone. It is not
/// recursive: a holder never takes it again. A waiting writer goes before
/// readers that come after it, so a stream of readers cannot starve it.
/// A thread that finds it held blocks after at most a short, bounded spin.
/// Used inside the library only.
#ifndef KORVAL_SHARED_SECTION_H_
#define KORVAL_SHARED_SECTION_H_

#include <korval/export.h>

/// The reader/writer lock of ParamDB; see the file description. Its storage
/// is part of the object, so ParamDB's layout does not depend on the
/// platform's lock. Not exported: hosts only see it as a member of ParamDB.
class KORVAL_CAPABILITY("mutex") CSharedSection {
 public:
  /// An unlocked lock.
  CSharedSection();
  /// No thread may hold or wait for the lock.
  ~CSharedSection();
  CSharedSection(const CSharedSection&) = delete;
  CSharedSection& operator=(const CSharedSection&) = delete;

  /// Takes the lock exclusively, waiting until no thread holds it.
  void Lock() KORVAL_ACQUIRE();
  /// Releases an exclusive hold.
  void Unlock() KORVAL_RELEASE();
  /// Takes the lock shared, waiting while a writer holds or waits for it.
  void LockShared() KORVAL_ACQUIRE_SHARED();
  /// Releases a shared hold.
  void UnlockShared() KORVAL_RELEASE_SHARED();

 private:
  alignas(64) unsigned char m_lock[1024];
};

#endif  // KORVAL_SHARED_SECTION_H_
