// SPDX-License-Identifier: MIT
#include <korval/critical_section.h>

#include "platform/recursive_lock.h"

namespace {
// Wraps the platform's recursive lock in an object: the constructor sets it up, the destructor
// destroys it, and Lock and Unlock pass straight through.
constexpr unsigned kSpinCount = 4000;
}


CCriticalSection::CCriticalSection() : m_initResult(korval::platform::InitRecursiveLock(m_section, kSpinCount) ? 1 : 0) {
  static_assert(sizeof(m_section) >= korval::platform::kRecursiveLockSize, "lock storage too small");
  static_assert(alignof(CCriticalSection) >= korval::platform::kRecursiveLockAlign, "lock storage under-aligned");
}

CCriticalSection::~CCriticalSection() { korval::platform::DestroyRecursiveLock(m_section); }

// Copies only the recorded init result. m_section stays as it is, because each object keeps the
// lock set up in its own storage.
CCriticalSection& CCriticalSection::operator=(const CCriticalSection& other) {
  m_initResult = other.m_initResult;
  return *this;
}

void CCriticalSection::Lock() { korval::platform::AcquireRecursiveLock(m_section); }

void CCriticalSection::Unlock() { korval::platform::ReleaseRecursiveLock(m_section); }
