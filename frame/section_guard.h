// SPDX-License-Identifier: MIT
// Scoped holds of a CCriticalSection and of a CSharedSection (shared for
// reading, exclusive for writing), visible to clang's thread-safety
// analysis.
#ifndef KORVAL_FRAME_SECTION_GUARD_H_
#define KORVAL_FRAME_SECTION_GUARD_H_

#include <korval/critical_section.h>
#include <korval/shared_section.h>

namespace korval {

// Each guard takes its section in the constructor and gives it back in the destructor, so the hold
// ends on every way out of the scope, early returns and exceptions included. The section is kept
// by reference and must outlive the guard. Copying is deleted because a second guard on the same
// hold would release it twice.
class KORVAL_SCOPED_CAPABILITY SectionGuard {
 public:
  explicit SectionGuard(CCriticalSection& section) KORVAL_ACQUIRE(section) : section_(section) { section_.Lock(); }
  ~SectionGuard() KORVAL_RELEASE() { section_.Unlock(); }
  SectionGuard(const SectionGuard&) = delete;
  SectionGuard& operator=(const SectionGuard&) = delete;

 private:
  CCriticalSection& section_;
};

class KORVAL_SCOPED_CAPABILITY ReadGuard {
 public:
  explicit ReadGuard(CSharedSection& section) KORVAL_ACQUIRE_SHARED(section) : section_(section) {
    section_.LockShared();
  }
  // Has to pair with LockShared: the section ends shared and exclusive holds through different
  // calls, so Unlock would not match here.
  ~ReadGuard() KORVAL_RELEASE_GENERIC() { section_.UnlockShared(); }
  ReadGuard(const ReadGuard&) = delete;
  ReadGuard& operator=(const ReadGuard&) = delete;

 private:
  CSharedSection& section_;
};

class KORVAL_SCOPED_CAPABILITY WriteGuard {
 public:
  explicit WriteGuard(CSharedSection& section) KORVAL_ACQUIRE(section) : section_(section) { section_.Lock(); }
  ~WriteGuard() KORVAL_RELEASE() { section_.Unlock(); }
  WriteGuard(const WriteGuard&) = delete;
  WriteGuard& operator=(const WriteGuard&) = delete;

 private:
  CSharedSection& section_;
};

}  // namespace korval

#endif  // KORVAL_FRAME_SECTION_GUARD_H_
