// SPDX-License-Identifier: MIT
#include <korval/shared_section.h>

#include "platform/shared_lock.h"

// Each operation forwards to the platform lock that the constructor sets up inside m_lock. The
// build stops if that storage is too small for it.
CSharedSection::CSharedSection() {
  static_assert(sizeof(m_lock) >= korval::platform::kSharedLockSize, "lock storage too small");
  static_assert(alignof(CSharedSection) >= korval::platform::kSharedLockAlign, "lock storage under-aligned");
  korval::platform::InitSharedLock(m_lock);
}

// No thread may still hold or wait for the lock here, since its storage ends with the object.
CSharedSection::~CSharedSection() { korval::platform::DestroySharedLock(m_lock); }

void CSharedSection::Lock() { korval::platform::AcquireSharedLockExclusive(m_lock); }

void CSharedSection::Unlock() { korval::platform::ReleaseSharedLockExclusive(m_lock); }

void CSharedSection::LockShared() { korval::platform::AcquireSharedLockShared(m_lock); }

void CSharedSection::UnlockShared() { korval::platform::ReleaseSharedLockShared(m_lock); }
