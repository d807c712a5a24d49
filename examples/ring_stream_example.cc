// SPDX-License-Identifier: MIT
// A ring streaming bytes from a writing thread to a reading thread: the
// writer sends lines of varying length and then raises the end-of-write
// flag, and the reader drains the rest with a short final read.
//
//   ring_stream_example
#include <korval/korval.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr KULONG kChunk = 4096;         // bytes per read
constexpr KULONG kTotal = 50'000'003;   // more than the ring holds, not a multiple of kChunk

}  // namespace

int main() {
  CRing ring;
  if (ring.Open() != 0) {
    std::fprintf(stderr, "no memory for the ring\n");
    return 1;
  }
  KULONG capacity = 0;
  ring.GetBufferSize(&capacity);

  std::thread writer([&] {
    std::vector<unsigned char> line(10000);
    KULONG sent = 0;
    for (KULONG length = 1; sent < kTotal; length = length % 9000 + 997) {
      KULONG count = std::min(length, kTotal - sent);
      for (KULONG i = 0; i < count; ++i) line[i] = static_cast<unsigned char>(sent + i);
      // Waits while the ring has no room for all `count` bytes.
      if (ring.Write(line.data(), count) != 0) {
        ring.SetTerminate(1);  // releases the reader
        return;
      }
      sent += count;
    }
    ring.SetEndWriteBuffer(1);  // lets the reader take a short last piece
  });

  std::vector<unsigned char> chunk(kChunk);
  KULONG received = 0;
  bool intact = true;
  while (received < kTotal) {
    KULONG delivered = kChunk;
    // Waits until kChunk bytes are there; after the end-of-write flag a
    // shorter rest arrives with its length in `delivered`.
    KULONG rc = ring.Read(chunk.data(), kChunk, &delivered);
    if (rc != 0) break;
    for (KULONG i = 0; i < delivered; ++i) intact = intact && chunk[i] == static_cast<unsigned char>(received + i);
    received += delivered;
    if (delivered < kChunk) break;
  }
  writer.join();
  ring.Close();
  std::printf("ring of %u bytes carried %u of %u bytes%s\n", capacity, received, kTotal, intact ? "" : ", damaged");
  return received == kTotal && intact ? 0 : 1;
}
