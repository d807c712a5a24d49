// SPDX-License-Identifier: MIT
// Position arithmetic of a ring buffer, shared by its reading and writing
// sides: how many bytes are held, how a transfer splits at the end of the
// block, and how the wrap counts are kept small. Pure functions over
// values; the caller holds the ring's lock and copies the bytes.
#ifndef KORVAL_BUFFERS_RING_CURSOR_H_
#define KORVAL_BUFFERS_RING_CURSOR_H_

#include <korval/types.h>

namespace korval::buffers {

// One side of a ring: the offset of its next byte (0 to capacity; equal to
// the capacity after a transfer that ended exactly at the end of the
// block) and how often it has passed the end of the block.
struct RingCursor {
  KULONG position;
  KULONG wraps;
};

// Unread bytes: write position − read position, plus the capacity when the
// write position is not above the read position and the writer has wrapped
// more often than the reader. Clamped to [0, capacity], whatever the
// positions were set to.
KULONG RingBytesHeld(KULONG capacity, RingCursor read, RingCursor write);

// A transfer of `first` bytes at the cursor's position followed, after a
// wrap, by `second` bytes at offset 0 of the block.
struct RingSpan {
  KULONG first;
  KULONG second;
};

// Splits a transfer of `count` bytes (at most `capacity`) starting at
// `*cursor` and moves the cursor past it. A transfer that does not pass
// the end of the block is one piece; otherwise the cursor wraps, its wrap
// count goes up by one and it stops at count − (capacity − position).
RingSpan RingAdvance(KULONG capacity, KULONG count, RingCursor* cursor);

// Once both wrap counts exceed 100000, the writer keeps the difference and
// the reader's count becomes 0; the bytes held do not change.
void RingNormaliseWraps(RingCursor* read, RingCursor* write);

}  // namespace korval::buffers

#endif  // KORVAL_BUFFERS_RING_CURSOR_H_
