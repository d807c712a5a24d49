// SPDX-License-Identifier: MIT
#include "buffers/ring_cursor.h"

#include <cstdint>

namespace korval::buffers {

namespace {
constexpr KULONG kNormaliseAbove = 100000;
}

KULONG RingBytesHeld(KULONG capacity, RingCursor read, RingCursor write) {
  std::int64_t held = std::int64_t{write.position} - std::int64_t{read.position};
  if (write.position <= read.position && write.wraps > read.wraps) held += capacity;
  if (held < 0) return 0;
  if (held > std::int64_t{capacity}) return capacity;
  return static_cast<KULONG>(held);
}

RingSpan RingAdvance(KULONG capacity, KULONG count, RingCursor* cursor) {
  KULONG position = cursor->position < capacity ? cursor->position : capacity;
  KULONG room_to_end = capacity - position;
  if (count <= room_to_end) {
    cursor->position = position + count;
    return RingSpan{count, 0};
  }
  cursor->wraps += 1;
  cursor->position = count - room_to_end;
  return RingSpan{room_to_end, count - room_to_end};
}

void RingNormaliseWraps(RingCursor* read, RingCursor* write) {
  if (write->wraps > kNormaliseAbove && read->wraps > kNormaliseAbove) {
    // The writer is never behind the reader; should a position reset have
    // made it so, 0 keeps the held count as it was (no extra capacity).
    write->wraps = write->wraps >= read->wraps ? write->wraps - read->wraps : 0;
    read->wraps = 0;
  }
}

}  // namespace korval::buffers
