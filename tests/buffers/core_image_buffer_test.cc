// SPDX-License-Identifier: MIT
// CoreImageData as a buffer: geometry and allocation, the write point and
// range rules, and the terminate flag. Waiting reads are in
// core_image_wait_test.cc.
#include <korval/core_image_data.h>
#include <korval/result_codes.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "case_name.h"
#include "platform/env.h"
#include "support/fake_env.h"
#include "test_images.h"

namespace {

using korval::platform::ScopedEnv;
using korval::testing::FailingAllocEnv;
using korval::testing::FakeClockEnv;
using korval::testing::MakeProperty;
using korval::testing::Pattern;

// The 0xDEAD start value makes a getter that writes nothing show up as a wrong size instead of
// passing for 0.
KULONG BufferSize(CoreImageData& image) {
  KULONG size = 0xDEAD;
  image.GetBufferSize(&size);
  return size;
}

KULONG WritePoint(CoreImageData& image) {
  KULONG point = 0xDEAD;
  image.GetWritePoint(&point);
  return point;
}

// One geometry and what SetCoreImageProperty makes of it. In `check`, 1 stands for a buffer that
// is not fully written and -1 for no buffer.
struct GeometryCase {
  const char* name;
  std::uint32_t width, height;
  std::uint16_t samples, bits;
  KULONG result;
  KULONG size;
  int check;              // CheckBuffer right after SetCoreImageProperty
  bool tries_allocation;  // whether the allocator is asked for a block
};

class CoreImageGeometryTest : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(CoreImageGeometryTest, SetsTheBufferSizeOrRefuses) {
  const GeometryCase& c = GetParam();
  FailingAllocEnv alloc;
  alloc.FailAtLeast(std::size_t{1} << 30);  // never really allocate gigabytes
  ScopedEnv scoped(&alloc);
  CoreImageData image;
  EXPECT_EQ(image.SetCoreImageProperty(MakeProperty(c.width, c.height, c.samples, c.bits)), c.result);
  EXPECT_EQ(BufferSize(image), c.size);
  EXPECT_EQ(WritePoint(image), 0u);
  EXPECT_EQ(image.CheckBuffer(), c.check);
  // A size that does not fit and a failed allocation return the same code, so the allocator's call
  // count is what tells them apart.
  EXPECT_EQ(alloc.count() > 0, c.tries_allocation);
  CORE_IMAGE_PROPERTY stored;
  image.GetCoreImageProperty(&stored);
  EXPECT_EQ(stored.Width, c.width);  // stored whatever the outcome
  EXPECT_EQ(stored.Height, c.height);
}

// Sizes are width x height x samples x whole bytes per sample: 100 x 10 x 3 x 2 = 6000 for Rgb16,
// and 7 x 3 x 1 x 1 = 21 for the 12-bit case. WrapToSmallCountIsRefused needs 6 x 2^32 bytes,
// whose low 32 bits are 0. The product of HugeFactorsAreRefused is about 2^81, so even 64-bit
// arithmetic would wrap unless it is checked step by step.
INSTANTIATE_TEST_SUITE_P(
    Geometries, CoreImageGeometryTest,
    ::testing::Values(
        GeometryCase{"Rgb16", 100, 10, 3, 16, 0, 6000, 1, true},
        GeometryCase{"Rgb8", 100, 10, 3, 8, 0, 3000, 1, true},
        GeometryCase{"Grey12TakesOneBytePerSample", 7, 3, 1, 12, 0, 21, 1, true},
        GeometryCase{"ZeroWidthHasNoBuffer", 0, 10, 1, 8, 0, 0, -1, false},
        GeometryCase{"ZeroSamplesHasNoBuffer", 10, 10, 0, 8, 0, 0, -1, false},
        // 65535 x 65537 = 2^32 - 1 bytes: fits, so the allocator is asked
        // (and fails here).
        GeometryCase{"LargestCountIsAllocated", 65535, 65537, 1, 8, IDB_ERR_CORE_ALLOC, 0, -1, true},
        // One byte more no longer fits 32 bits and would wrap to 0.
        GeometryCase{"CountOf2To32IsRefused", 65536, 65536, 1, 8, IDB_ERR_CORE_ALLOC, 0, -1, false},
        GeometryCase{"WrapToSmallCountIsRefused", 65536, 65536, 3, 16, IDB_ERR_CORE_ALLOC, 0, -1, false},
        GeometryCase{"HugeFactorsAreRefused", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF, 16, IDB_ERR_CORE_ALLOC, 0, -1,
                     false}),
    korval::testing::CaseName());

// Resolution and reserved fields do not affect the buffer's size, so changing them must update the
// stored property without reallocating. Writing 25 of the 40 bytes gives a write point that
// differs from both 0 and the end, so a reset or a jump to the end would show.
TEST(CoreImageDataTest, SameGeometryKeepsBufferContentsAndWritePoint) {
  CoreImageData image;
  CORE_IMAGE_PROPERTY property = MakeProperty(10, 4, 1, 8);
  ASSERT_EQ(image.SetCoreImageProperty(property), 0u);
  std::vector<unsigned char> bytes = Pattern(25);
  ASSERT_EQ(image.WriteBuffer(bytes.data(), 0, 25), 0u);
  property.ResolutionX = 600;
  property.ResolutionY = 75;
  property.Reserved1 = 0x11111111;
  property.Reserved2 = 0x22222222;
  EXPECT_EQ(image.SetCoreImageProperty(property), 0u);
  EXPECT_EQ(WritePoint(image), 25u);
  std::vector<unsigned char> back(25);
  ASSERT_EQ(image.ReadBuffer(back.data(), 0, 25), 0u);
  EXPECT_EQ(back, bytes);
  CORE_IMAGE_PROPERTY stored;
  image.GetCoreImageProperty(&stored);
  EXPECT_EQ(stored.ResolutionX, 600u);
  EXPECT_EQ(stored.Reserved1, 0x11111111u);
  EXPECT_EQ(stored.Reserved2, 0x22222222u);
}

// Width and height stay the same and the depth alone changes, doubling 40 bytes to 80, so the
// depth has to count as part of the geometry. SetWritePoint first moves the point to the end;
// otherwise the final 0 would prove nothing.
TEST(CoreImageDataTest, NewGeometryAllocatesAFreshBufferAtWritePointZero) {
  CoreImageData image;
  ASSERT_EQ(image.SetCoreImageProperty(MakeProperty(10, 4, 1, 8)), 0u);
  image.SetWritePoint();
  ASSERT_EQ(image.SetCoreImageProperty(MakeProperty(10, 4, 1, 16)), 0u);
  EXPECT_EQ(BufferSize(image), 80u);
  EXPECT_EQ(WritePoint(image), 0u);
}

// The property is stored even when the allocation fails, so comparing the new property with the
// stored one is not enough to skip allocating; there must also be a buffer. The second call passes
// the same property and must yield 20 x 5 x 3 = 300 bytes.
TEST(CoreImageDataTest, RepeatingTheGeometryAllocatesAfterAFailedAllocation) {
  FailingAllocEnv alloc;
  ScopedEnv scoped(&alloc);
  CoreImageData image;
  alloc.FailNth(1);
  CORE_IMAGE_PROPERTY property = MakeProperty(20, 5, 3, 8);
  EXPECT_EQ(image.SetCoreImageProperty(property), IDB_ERR_CORE_ALLOC);
  EXPECT_EQ(image.CheckBuffer(), -1);
  EXPECT_EQ(image.SetCoreImageProperty(property), 0u);
  EXPECT_EQ(BufferSize(image), 300u);
  EXPECT_EQ(image.CheckBuffer(), 1);
}

// Free leaves a matching property without a buffer, so setting that same property again has to
// allocate the 64 bytes anew.
TEST(CoreImageDataTest, RepeatingTheGeometryAllocatesAfterFree) {
  CoreImageData image;
  CORE_IMAGE_PROPERTY property = MakeProperty(8, 8, 1, 8);
  ASSERT_EQ(image.SetCoreImageProperty(property), 0u);
  image.Free();
  EXPECT_EQ(BufferSize(image), 0u);
  CORE_IMAGE_PROPERTY kept;
  image.GetCoreImageProperty(&kept);
  EXPECT_EQ(kept.Width, 8u);  // Free keeps the property
  EXPECT_EQ(image.SetCoreImageProperty(property), 0u);
  EXPECT_EQ(BufferSize(image), 64u);
}

// While the flag is set, the stored property and the buffer may drift apart: the property says 9 x
// 9 while the buffer still holds the 12 bytes of the 6 x 2 image. Code that derives a size from
// the property must not assume that the buffer has it.
TEST(CoreImageDataTest, TerminateRefusesANewGeometryButStoresItAndKeepsTheOldBuffer) {
  CoreImageData image;
  std::vector<unsigned char> bytes = korval::testing::FillImage(&image, MakeProperty(6, 2, 1, 8));
  ASSERT_EQ(bytes.size(), 12u);
  image.SetTerminate(1);
  CORE_IMAGE_PROPERTY bigger = MakeProperty(9, 9, 3, 16);
  EXPECT_EQ(image.SetCoreImageProperty(bigger), IDB_ERR_BLOCKED);
  CORE_IMAGE_PROPERTY stored;
  image.GetCoreImageProperty(&stored);
  EXPECT_EQ(stored.Width, 9u);
  EXPECT_EQ(BufferSize(image), 12u);
  EXPECT_EQ(WritePoint(image), 12u);
  // Reads are refused while the flag is set, so it has to be cleared before the old bytes can be
  // compared.
  image.SetTerminate(0);
  EXPECT_EQ(korval::testing::ImageBytes(&image), bytes);
  // The stored geometry no longer matches the buffer: a repeat allocates.
  EXPECT_EQ(image.SetCoreImageProperty(bigger), 0u);
  EXPECT_EQ(BufferSize(image), 9u * 9u * 6u);
}

// A write from `offset`, which may not lie beyond the write point, and the point expected
// afterwards. Success moves the point to offset + count if that is further on, and never back; a
// refusal leaves it at 40.
struct WriteCase {
  const char* name;
  KULONG offset, count;
  KULONG result;
  KULONG write_point_after;
};

class CoreImageWriteTest : public ::testing::TestWithParam<WriteCase> {};

// A 100-byte buffer with the first 40 bytes written.
TEST_P(CoreImageWriteTest, WritesInsideTheBufferWithoutAGap) {
  const WriteCase& c = GetParam();
  CoreImageData image;
  ASSERT_EQ(image.SetCoreImageProperty(MakeProperty(10, 10, 1, 8)), 0u);
  std::vector<unsigned char> first = Pattern(40, 1);
  ASSERT_EQ(image.WriteBuffer(first.data(), 0, 40), 0u);
  // Refused writes read nothing, so their source need not be as long as
  // their count.
  std::vector<unsigned char> second = Pattern(std::min<KULONG>(c.count, 100), 2);
  EXPECT_EQ(image.WriteBuffer(second.data(), c.offset, c.count), c.result);
  EXPECT_EQ(WritePoint(image), c.write_point_after);
  // Bytes before the write point are the first write, overlaid by the
  // second only when it succeeded.
  std::vector<unsigned char> expected = first;
  // Growing the vector adds zeros that the copy below then covers. For OverlapsTheWritePoint, 40
  // bytes become 50 and the second pattern fills 30 to 49, so bytes 0 to 29 must survive from the
  // first write.
  expected.resize(c.write_point_after);
  if (c.result == 0) std::copy(second.begin(), second.end(), expected.begin() + c.offset);
  std::vector<unsigned char> back(c.write_point_after);
  ASSERT_EQ(image.ReadBuffer(back.data(), 0, c.write_point_after), 0u);
  EXPECT_EQ(back, expected);
}

// The buffer holds 100 bytes and the write point is 40, so offset 40 is the last one allowed and
// 60 the largest count there. In OffsetPlusCountWrapsAround, 40 + 0xFFFFFFF0 comes to 24 in 32
// bits, which would pass a plain comparison with 100; the range check must not rely on that sum.
INSTANTIATE_TEST_SUITE_P(
    Ranges, CoreImageWriteTest,
    ::testing::Values(WriteCase{"ContinuesAtTheWritePoint", 40, 10, 0, 50},
                      WriteCase{"RewritesFromTheStart", 0, 10, 0, 40},
                      WriteCase{"OverlapsTheWritePoint", 30, 20, 0, 50},
                      WriteCase{"FillsToTheEnd", 40, 60, 0, 100},
                      WriteCase{"GapOfOneByte", 41, 1, IDB_ERR_CORE_RANGE, 40},
                      WriteCase{"PastTheEnd", 40, 61, IDB_ERR_CORE_RANGE, 40},
                      WriteCase{"OffsetPlusCountWrapsAround", 40, 0xFFFFFFF0u, IDB_ERR_CORE_RANGE, 40},
                      WriteCase{"EmptyWriteAtTheWritePoint", 40, 0, 0, 40}),
    korval::testing::CaseName());

// A range that can never be satisfied has to fail at once instead of waiting for a writer; the
// fake clock proves this by counting no sleeps.
TEST(CoreImageDataTest, ReadOutsideTheBufferIsARangeError) {
  FakeClockEnv clock;
  ScopedEnv scoped(&clock);
  CoreImageData image;
  unsigned char byte = 0;
  EXPECT_EQ(image.ReadBuffer(&byte, 0, 1), IDB_ERR_CORE_RANGE);  // no buffer
  // Without a buffer even an empty read is out of range, unlike the empty read of an existing
  // buffer in the null-data test.
  EXPECT_EQ(image.ReadBuffer(&byte, 0, 0), IDB_ERR_CORE_RANGE);
  ASSERT_EQ(image.SetCoreImageProperty(MakeProperty(10, 1, 1, 8)), 0u);
  // Declares the ten bytes written, so the errors below come from the range and not from data
  // still to arrive.
  image.SetWritePoint();
  EXPECT_EQ(image.ReadBuffer(&byte, 10, 1), IDB_ERR_CORE_RANGE);
  // In 32 bits 0xFFFFFFFF + 2 wraps to 1, which would look like a range inside the ten bytes.
  EXPECT_EQ(image.ReadBuffer(&byte, 0xFFFFFFFFu, 2), IDB_ERR_CORE_RANGE);
  EXPECT_EQ(image.ReadBuffer(&byte, 9, 1), 0u);
  EXPECT_EQ(clock.sleep_calls(), 0u);
}

// The null check depends on the count: null with 5 bytes is an error, null with 0 bytes succeeds.
// The refused write must also leave the write point at 0, or readers would take unwritten bytes
// for data.
TEST(CoreImageDataTest, NullDataWithBytesIsRefusedAndTouchesNothing) {
  CoreImageData image;
  ASSERT_EQ(image.SetCoreImageProperty(MakeProperty(10, 1, 1, 8)), 0u);
  EXPECT_EQ(image.WriteBuffer(nullptr, 0, 5), IDB_ERR_NULL_ARGUMENT);
  EXPECT_EQ(WritePoint(image), 0u);
  image.SetWritePoint();
  EXPECT_EQ(image.ReadBuffer(nullptr, 0, 5), IDB_ERR_NULL_ARGUMENT);
  // No bytes need no pointer.
  EXPECT_EQ(image.WriteBuffer(nullptr, 3, 0), 0u);
  EXPECT_EQ(image.ReadBuffer(nullptr, 3, 0), 0u);
}

// CheckBuffer compares the write point with the buffer's size and does not look at the contents.
// With 16 bytes, 15 written still gives 1, and moving the point to the end gives 0 although the
// last byte was not written.
TEST(CoreImageDataTest, CheckBufferFollowsTheWritePoint) {
  CoreImageData image;
  EXPECT_EQ(image.CheckBuffer(), -1);
  ASSERT_EQ(image.SetCoreImageProperty(MakeProperty(4, 4, 1, 8)), 0u);
  EXPECT_EQ(image.CheckBuffer(), 1);
  std::vector<unsigned char> bytes = Pattern(15);
  ASSERT_EQ(image.WriteBuffer(bytes.data(), 0, 15), 0u);
  EXPECT_EQ(image.CheckBuffer(), 1);
  image.SetWritePoint();  // declared written, not written
  EXPECT_EQ(image.CheckBuffer(), 0);
  image.ResetWritePoint();
  EXPECT_EQ(image.CheckBuffer(), 1);
  image.Free();
  EXPECT_EQ(image.CheckBuffer(), -1);
  EXPECT_EQ(WritePoint(image), 0u);
}

// Clearing is the one buffer change here that the terminate flag does not block. It also takes the
// write point back to 0, so the zeroed bytes no longer count as written.
TEST(CoreImageDataTest, ZeroSetClearsTheBufferEvenWhileTerminated) {
  CoreImageData image;
  EXPECT_EQ(image.ZeroSetBuffer(), IDB_ERR_CORE_RANGE);
  ASSERT_FALSE(korval::testing::FillImage(&image, MakeProperty(5, 3, 1, 8)).empty());
  image.SetTerminate(1);
  EXPECT_EQ(image.ZeroSetBuffer(), 0u);
  EXPECT_EQ(WritePoint(image), 0u);
  image.SetTerminate(0);
  // Moves the point back to the end so that the 15 zero bytes count as written and can be read.
  image.SetWritePoint();
  EXPECT_EQ(korval::testing::ImageBytes(&image), std::vector<unsigned char>(15, 0));
}

// The flag must refuse both directions without sleeping, and the refused write must not have
// changed any byte, which the comparison after clearing the flag shows.
TEST(CoreImageDataTest, TerminateBlocksReadsAndWritesUntilCleared) {
  FakeClockEnv clock;
  ScopedEnv scoped(&clock);
  CoreImageData image;
  std::vector<unsigned char> bytes = korval::testing::FillImage(&image, MakeProperty(5, 2, 1, 8));
  ASSERT_EQ(bytes.size(), 10u);
  image.SetTerminate(7);  // any non-zero value
  std::vector<unsigned char> other = Pattern(10, 9);
  unsigned char byte = 0;
  EXPECT_EQ(image.WriteBuffer(other.data(), 0, 10), IDB_ERR_BLOCKED);
  EXPECT_EQ(image.ReadBuffer(&byte, 0, 1), IDB_ERR_BLOCKED);
  EXPECT_EQ(clock.sleep_calls(), 0u);
  image.SetTerminate(0);
  EXPECT_EQ(korval::testing::ImageBytes(&image), bytes);
}

// The null calls pass if they simply return; the later call with a real pointer shows that the
// object is still usable and starts out zeroed.
TEST(CoreImageDataTest, NullOutputPointersAreIgnored) {
  CoreImageData image;
  image.GetCoreImageProperty(nullptr);
  image.GetBufferSize(nullptr);
  image.GetWritePoint(nullptr);
  CORE_IMAGE_PROPERTY property;
  image.GetCoreImageProperty(&property);
  EXPECT_EQ(property.Width, 0u);  // all zero after construction
  EXPECT_EQ(property.SamplesPerPixel, 0u);
}

}  // namespace
