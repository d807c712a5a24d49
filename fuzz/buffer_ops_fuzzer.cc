// SPDX-License-Identifier: MIT
// Fuzzes the two byte stores of the image side on arbitrary offsets and
// counts: a ring (CRing) and a core image (CoreImageData), one thread, each
// beside a small model of what it must do. Every result code is predicted
// by the model and every byte read is compared with the bytes the model
// saw written, so a wrong position, a lost byte or a refusal that should
// have been a success is a finding, not only a sanitizer report.
//
// Waits cannot end by the other side's progress in one thread, so a
// transfer that has to wait ends with its time-out; the Env's clock makes
// those waits instant. The ring is opened once (10,000,000 bytes: the
// 30,000,000-byte block is refused, so the fall-back is used) and put back
// to its start state for every input.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <korval/core_image_data.h>
#include <korval/result_codes.h>
#include <korval/ring.h>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_env.h"
#include "fuzz/fuzz_input.h"

namespace {

using korval::fuzz::FuzzEnv;
using korval::fuzz::FuzzInput;

constexpr KULONG kRingCapacity = 10000000;
constexpr std::size_t kCoreLimit = 1u << 20;
constexpr int kMaxOperations = 64;

unsigned char PatternByte(std::uint64_t i) { return static_cast<unsigned char>((i * 2654435761u) >> 13); }

// PatternByte(0) to PatternByte(2 * kRingCapacity - 1), made once, so that a
// write of any size copies its fresh bytes from here.
const std::vector<unsigned char>& Patterns() {
  static const std::vector<unsigned char> patterns = [] {
    std::vector<unsigned char> bytes(2 * std::size_t{kRingCapacity});
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = PatternByte(i);
    return bytes;
  }();
  return patterns;
}

// --- Ring ---------------------------------------------------------------------

struct RingModel {
  std::vector<unsigned char> bytes = std::vector<unsigned char>(kRingCapacity);
  KULONG capacity = kRingCapacity;
  KULONG read_position = 0, write_position = 0, read_wraps = 0, write_wraps = 0;
  bool terminate = false, end_write = false;
  std::uint64_t written = 0;  // source bytes handed out so far, for fresh data

  KULONG Held() const {
    std::int64_t held = std::int64_t{write_position} - read_position;
    if (write_position <= read_position && write_wraps > read_wraps) held += capacity;
    return static_cast<KULONG>(std::clamp<std::int64_t>(held, 0, capacity));
  }
  // Moves one side over `count` bytes, calling `copy(block offset, source
  // offset, length)` for each piece.
  template <typename Copy>
  void Advance(KULONG* position, KULONG* wraps, KULONG count, Copy copy) {
    KULONG to_end = capacity - *position;
    if (count <= to_end) {
      copy(*position, 0, count);
      *position += count;
      return;
    }
    copy(*position, 0, to_end);
    copy(0, to_end, count - to_end);
    *wraps += 1;
    *position = count - to_end;
  }
};

CRing& SharedRing() {
  static CRing* ring = [] {
    FuzzEnv env(kRingCapacity);
    korval::platform::ScopedEnv scoped(&env);
    auto* opened = new CRing;
    KORVAL_FUZZ_CHECK(opened->Open() == 0);
    return opened;
  }();
  return *ring;
}

void RingOperation(CRing& ring, RingModel& model, FuzzInput& in) {
  static std::vector<unsigned char> source(kRingCapacity);
  static std::vector<unsigned char> destination(kRingCapacity);
  switch (in.U8() % 8) {
    case 0:
    case 1: {  // write
      const KULONG count = in.Count(70000, in.Bool() ? model.capacity : model.capacity - model.Held());
      KULONG expected = IDB_ERR_RING_WRITE_TIMEOUT;
      if (count > model.capacity) {
        expected = IDB_ERR_RING_SIZE;
      } else if (model.terminate) {
        expected = IDB_ERR_BLOCKED;
      } else if (model.capacity - model.Held() >= count) {
        expected = 0;
        // Fresh bytes, so that a stale or misplaced byte shows.
        std::memcpy(source.data(), Patterns().data() + model.written % kRingCapacity, count);
        model.written += count;
        model.Advance(&model.write_position, &model.write_wraps, count, [&](KULONG at, KULONG from, KULONG n) {
          std::memcpy(model.bytes.data() + at, source.data() + from, n);
        });
      }
      KORVAL_FUZZ_CHECK(ring.Write(source.data(), count) == expected);
      break;
    }
    case 2:
    case 3: {  // read
      const KULONG held = model.Held();
      const KULONG count = in.Count(70000, in.Bool() ? held : model.capacity);
      const bool want_delivered = in.Bool();
      KULONG delivered = 0xDEADBEEF;
      const KULONG result = ring.Read(destination.data(), count, want_delivered ? &delivered : nullptr);
      KULONG expected = IDB_ERR_RING_READ_TIMEOUT;
      KULONG moved = 0;
      if (count > model.capacity) {
        expected = IDB_ERR_RING_SIZE;
      } else if (model.terminate) {
        expected = IDB_ERR_BLOCKED;
      } else if (held >= count) {
        expected = 0;
        moved = count;
      } else if (model.end_write) {
        expected = want_delivered ? 0 : IDB_ERR_RING_SIZE;
        moved = want_delivered ? held : 0;
      }
      KORVAL_FUZZ_CHECK(result == expected);
      if (result == 0 && moved < count) KORVAL_FUZZ_CHECK(delivered == moved);
      if (result == 0 && moved == count) KORVAL_FUZZ_CHECK(delivered == 0xDEADBEEF);
      if (result == 0) {
        model.Advance(&model.read_position, &model.read_wraps, moved, [&](KULONG at, KULONG to, KULONG n) {
          KORVAL_FUZZ_CHECK(std::memcmp(destination.data() + to, model.bytes.data() + at, n) == 0);
        });
      }
      break;
    }
    case 4:
      if (in.Bool()) {
        ring.SetReadPosition();
        model.read_position = model.read_wraps = 0;
      } else {
        ring.SetWritePosition();
        model.write_position = model.write_wraps = 0;
      }
      break;
    case 5: {
      const bool end = in.Bool();
      ring.SetEndWriteBuffer(end ? 1 : 0);
      model.end_write = end;
      KORVAL_FUZZ_CHECK(ring.GetEndWriteBuffer() == (end ? 1 : 0));
      break;
    }
    case 6: {
      const bool terminate = (in.U8() & 7) == 0;
      ring.SetTerminate(terminate ? 1 : 0);
      model.terminate = terminate;
      break;
    }
    default: {
      const bool started = model.write_position > model.read_position || model.write_wraps > model.read_wraps;
      KORVAL_FUZZ_CHECK(ring.GetStartWriteBuffer() == (started ? 1 : 0));
      ring.SetTimeOutCount(in.U8());
      ring.SetWaitCountRead(in.U8() & 1);
      ring.SetWaitCountWrite(in.U8() & 1);
      break;
    }
  }
}

// --- Core image ---------------------------------------------------------------

struct CoreModel {
  CORE_IMAGE_PROPERTY property = {};
  bool has_buffer = false;
  KULONG size = 0;
  KULONG write_point = 0;
  bool terminate = false;
  std::vector<unsigned char> bytes;
  std::vector<bool> known;  // bytes whose value the model knows

  // The buffer size of `p`; false when it does not fit 32 bits.
  static bool ByteCount(const CORE_IMAGE_PROPERTY& p, std::uint64_t* count) {
    *count = 0;
    if (p.SamplesPerPixel == 0 || p.Height == 0 || p.Width == 0) return true;  // no pixels, no bytes
    const std::uint64_t lines = std::uint64_t{p.SamplesPerPixel} * (p.BitsPerSample == 16 ? 2 : 1) * p.Height;
    if (lines > 0xFFFFFFFFu) return false;  // below 2^32, so the next product fits 64 bits
    *count = lines * p.Width;
    return *count <= 0xFFFFFFFFu;
  }
};

CORE_IMAGE_PROPERTY PickProperty(FuzzInput& in) {
  static const std::uint16_t kSamples[] = {1, 3, 0, 2, 65535};
  static const std::uint16_t kBits[] = {8, 16, 1, 0, 65535};
  CORE_IMAGE_PROPERTY p = {};
  p.Width = in.Count(400, 0);
  p.Height = in.Count(400, 0);
  p.SamplesPerPixel = kSamples[in.U8() % 5];
  p.BitsPerSample = kBits[in.U8() % 5];
  p.ResolutionX = in.U8();
  p.Reserved1 = in.U8();
  return p;
}

void CoreOperation(CoreImageData& image, CoreModel& model, FuzzInput& in) {
  switch (in.U8() % 8) {
    case 0: {
      const CORE_IMAGE_PROPERTY p = PickProperty(in);
      std::uint64_t count = 0;
      const bool fits = CoreModel::ByteCount(p, &count);
      const bool same = p.Width == model.property.Width && p.Height == model.property.Height &&
                        p.SamplesPerPixel == model.property.SamplesPerPixel &&
                        p.BitsPerSample == model.property.BitsPerSample;
      KULONG expected = 0;
      model.property = p;
      if (same && fits && count == model.size && (count == 0 || model.has_buffer)) {
        expected = 0;
      } else if (model.terminate) {
        expected = IDB_ERR_BLOCKED;
      } else {
        model.has_buffer = false;
        model.size = 0;
        model.write_point = 0;
        if (!fits || count > kCoreLimit) {
          expected = IDB_ERR_CORE_ALLOC;
        } else if (count != 0) {
          model.has_buffer = true;
          model.size = static_cast<KULONG>(count);
          model.bytes.assign(model.size, 0);
          model.known.assign(model.size, false);
        }
      }
      KORVAL_FUZZ_CHECK(image.SetCoreImageProperty(p) == expected);
      break;
    }
    case 1:
    case 2: {  // write
      const KULONG offset = in.Count(1000, model.write_point);
      const KULONG count = in.Count(1000, model.size - std::min(offset, model.size));
      const bool fits = std::uint64_t{offset} + count <= model.size;
      std::vector<unsigned char> source(fits ? count + 1 : 1);
      for (std::size_t i = 0; i < source.size(); ++i) source[i] = PatternByte(i + offset * 7u);
      KULONG expected = 0;
      if (model.terminate) {
        expected = IDB_ERR_BLOCKED;
      } else if (!fits || offset > model.write_point || !model.has_buffer) {
        expected = IDB_ERR_CORE_RANGE;
      } else {
        for (KULONG i = 0; i < count; ++i) {
          model.bytes[offset + i] = source[i];
          model.known[offset + i] = true;
        }
        model.write_point = std::max(model.write_point, offset + count);
      }
      KORVAL_FUZZ_CHECK(image.WriteBuffer(source.data(), offset, count) == expected);
      break;
    }
    case 3:
    case 4: {  // read
      const KULONG offset = in.Count(1000, model.write_point);
      const KULONG count = in.Count(1000, model.write_point - std::min(offset, model.write_point));
      const bool fits = std::uint64_t{offset} + count <= model.size;
      std::vector<unsigned char> destination(fits ? count + 1 : 1);
      KULONG expected = 0;
      if (!fits) {
        expected = IDB_ERR_CORE_RANGE;
      } else if (model.terminate) {
        expected = IDB_ERR_BLOCKED;
      } else if (!model.has_buffer) {
        expected = IDB_ERR_CORE_RANGE;
      } else if (model.write_point < offset + count) {
        expected = IDB_ERR_CORE_TIMEOUT;
      }
      KORVAL_FUZZ_CHECK(image.ReadBuffer(destination.data(), offset, count) == expected);
      if (expected == 0) {
        for (KULONG i = 0; i < count; ++i) {
          if (model.known[offset + i]) KORVAL_FUZZ_CHECK(destination[i] == model.bytes[offset + i]);
        }
      }
      break;
    }
    case 5:
      KORVAL_FUZZ_CHECK(image.ZeroSetBuffer() == (model.has_buffer ? 0 : IDB_ERR_CORE_RANGE));
      if (model.has_buffer) {
        model.bytes.assign(model.size, 0);
        model.known.assign(model.size, true);
        model.write_point = 0;
      }
      break;
    case 6:
      switch (in.U8() % 4) {
        case 0:
          image.SetWritePoint();
          model.write_point = model.size;
          break;
        case 1:
          image.ResetWritePoint();
          model.write_point = 0;
          break;
        case 2:
          image.Free();
          model.has_buffer = false;
          model.size = model.write_point = 0;
          break;
        default:
          model.terminate = (in.U8() & 3) == 0;
          image.SetTerminate(model.terminate ? 1 : 0);
          break;
      }
      break;
    default: {
      const int check = !model.has_buffer ? -1 : (model.size > 0 && model.write_point == model.size ? 0 : 1);
      KORVAL_FUZZ_CHECK(image.CheckBuffer() == check);
      KULONG size = 0, write_point = 0;
      image.GetBufferSize(&size);
      image.GetWritePoint(&write_point);
      KORVAL_FUZZ_CHECK(size == model.size && write_point == model.write_point);
      CORE_IMAGE_PROPERTY p;
      image.GetCoreImageProperty(&p);
      KORVAL_FUZZ_CHECK(std::memcmp(&p, &model.property, sizeof p) == 0);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CRing& ring = SharedRing();
  FuzzEnv env(kCoreLimit);
  korval::platform::ScopedEnv scoped(&env);
  // Back to the start state: positions, wrap counts and flags.
  ring.SetTerminate(0);
  ring.SetEndWriteBuffer(0);
  ring.SetReadPosition();
  ring.SetWritePosition();
  ring.ResetTimeOutRead(0);
  ring.ResetTimeOutWrite(0);
  ring.SetTimeOutCount(40);
  static RingModel ring_model;
  ring_model.read_position = ring_model.write_position = ring_model.read_wraps = ring_model.write_wraps = 0;
  ring_model.terminate = ring_model.end_write = false;

  CoreImageData image;
  CoreModel core_model;
  FuzzInput in(data, size);
  for (int operation = 0; operation < kMaxOperations && !in.empty(); ++operation) {
    if (in.Bool()) {
      RingOperation(ring, ring_model, in);
    } else {
      CoreOperation(image, core_model, in);
    }
  }
  return 0;
}
