// Scoped hold of a CCriticalSection, visible to clang's thread-safety
// analysis.
#ifndef KORVAL_FRAME_SECTION_GUARD_H_
#define KORVAL_FRAME_SECTION_GUARD_H_

#include <korval/critical_section.h>

namespace korval {

class KORVAL_SCOPED_CAPABILITY SectionGuard {
 public:
  explicit SectionGuard(CCriticalSection& section) KORVAL_ACQUIRE(section) : section_(section) { section_.Lock(); }
  ~SectionGuard() KORVAL_RELEASE() { section_.Unlock(); }
  SectionGuard(const SectionGuard&) = delete;
  SectionGuard& operator=(const SectionGuard&) = delete;

 private:
  CCriticalSection& section_;
};

}  // namespace korval

#endif  // KORVAL_FRAME_SECTION_GUARD_H_
