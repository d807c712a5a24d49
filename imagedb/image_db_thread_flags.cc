// SPDX-License-Identifier: MIT
// ImageDB's worker thread flags: each worker raises its flag while it runs
// and lowers it when it ends; a controlling thread waits until all are down.
// No gate, so that workers can report their end after an error or cancel.
#include <korval/image_db.h>

#include <korval/result_codes.h>

#include "frame/section_guard.h"
#include "imagedb/image_db_gate.h"
#include "platform/env.h"
#include "platform/poll_wait.h"
#include "platform/wake_event.h"

using korval::SectionGuard;
using korval::imagedb::PassOn;
using korval::imagedb::Tail;

namespace {
constexpr std::uint32_t kThreadFlagPollMs = 100;
}  // namespace

KULONG ImageDB::SetThreadFlag(unsigned char selector, int value) {
  KULONG result = 0;
  {
    SectionGuard flags(ThreadFlagLock);
    switch (selector) {
      case 2: m_ThreadFlag2 = value; break;
      case 3: m_ThreadFlag3 = value; break;
      case 4: m_ThreadFlag4 = value; break;
      default: result = IDB_ERR_BAD_SELECTOR; break;
    }
  }
  if (result == 0) WakeThreadFlagWaiters();
  return PassOn(*this, Tail::kStoreEvery, result);
}

void ImageDB::ClearThreadFlag() {
  SectionGuard flags(ThreadFlagLock);
  m_ThreadFlag2 = 0;
  m_ThreadFlag4 = 0;
  m_ThreadFlag3 = 0;
  WakeThreadFlagWaiters();
}

bool ImageDB::AllThreadFlagsDown() {
  SectionGuard flags(ThreadFlagLock);
  return m_ThreadFlag2 == 0 && m_ThreadFlag4 == 0 && m_ThreadFlag3 == 0;
}

KULONG ImageDB::WaitThreadFlag(KULONG limit) {
  std::uint64_t seen = korval::platform::WakeCount(m_ThreadFlagWake.get());
  if (AllThreadFlagsDown()) return 0;
  const std::uint32_t start = korval::platform::TickCount();
  std::uint32_t elapsed = 0;
  do {
    if (korval::platform::WaitOneInterval(m_ThreadFlagWake.get(), kThreadFlagPollMs, &seen,
                                          [&] { return AllThreadFlagsDown(); })) {
      return 0;
    }
    // Unsigned difference: a wrap of the tick counter is harmless.
    elapsed = korval::platform::TickCount() - start;
    seen = korval::platform::WakeCount(m_ThreadFlagWake.get());
    if (AllThreadFlagsDown()) return 0;
  } while (elapsed < limit);
  return PassOn(*this, Tail::kStoreEvery, IDB_ERR_THREAD_WAIT_TIMEOUT);
}
