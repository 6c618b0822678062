/*
 * Checks the helpers that move bytes between buffers: a reader over a circular buffer, copies that
 * swap 16- and 32-bit values, and a bounded stream. Most cases read a buffer whose bytes equal
 * their own index, so an expected value spells out the offsets it came from. Within a ring test,
 * reads move the offset that later steps start from, so the order of the steps matters.
 */
#include "orvix/base/ring_buffer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "orvix/base/byte_stream.h"
#include "orvix/base/byte_swap_copy.h"

namespace orvix {
namespace {

std::array<uint8_t, 16> Bytes0To15() {
  std::array<uint8_t, 16> bytes;
  for (uint8_t i = 0; i < 16; ++i) bytes[i] = i;
  return bytes;
}

TEST(RingBufferTest, ReadCountAcrossTheWrap) {
  const auto bytes = Bytes0To15();
  RingBuffer ring(bytes.data(), bytes.size());
  struct Case {
    size_t read, write, expected;
  };
  // From 12 to 4 the count is 4 bytes up to the end plus 4 from the start. Equal offsets, as in 8
  // and 8, count as empty, not as a full ring.
  for (const Case& c : {Case{0, 0, 0}, Case{0, 12, 12}, Case{12, 4, 8}, Case{8, 8, 0}, Case{15, 0, 1}}) {
    ring.set_read_offset(c.read);
    ring.set_write_offset(c.write);
    EXPECT_EQ(ring.read_count(), c.expected) << c.read << " -> " << c.write;
  }
  ring.set_write_offset(16 + 4);  // offsets wrap at the capacity
  EXPECT_EQ(ring.write_offset(), 4u);
}

TEST(RingBufferTest, WordsAreReadBigEndianAndWrap) {
  const auto bytes = Bytes0To15();
  RingBuffer ring(bytes.data(), bytes.size());
  ring.set_read_offset(12);
  EXPECT_EQ(ring.ReadAndSwap<uint32_t>(), 0x0C0D0E0Fu);
  EXPECT_EQ(ring.read_offset(), 0u);
  EXPECT_EQ(ring.ReadAndSwap<uint32_t>(), 0x00010203u);
  // Takes bytes 14, 15, 0 and 1, and the offset ends at 18 - 16 = 2.
  ring.set_read_offset(14);  // a value that straddles the wrap
  EXPECT_EQ(ring.ReadAndSwap<uint32_t>(), 0x0E0F0001u);
  EXPECT_EQ(ring.read_offset(), 2u);
}

TEST(RingBufferTest, BeginReadGivesThePiecesBeforeAndAfterTheWrap) {
  const auto bytes = Bytes0To15();
  RingBuffer ring(bytes.data(), bytes.size());
  ring.set_read_offset(4);
  RingBuffer::ReadRange whole = ring.BeginRead(8);
  EXPECT_EQ(whole.first, bytes.data() + 4);
  EXPECT_EQ(whole.first_length, 8u);
  EXPECT_EQ(whole.second, nullptr);
  EXPECT_EQ(ring.read_offset(), 4u) << "BeginRead consumes nothing";
  ring.EndRead(whole);
  EXPECT_EQ(ring.read_offset(), 12u);

  // The read starts at 12, so 4 bytes remain before the end and the other 4 come from the start.
  RingBuffer::ReadRange split = ring.BeginRead(8);
  EXPECT_EQ(split.first, bytes.data() + 12);
  EXPECT_EQ(split.first_length, 4u);
  EXPECT_EQ(split.second, bytes.data());
  EXPECT_EQ(split.second_length, 4u);
  ring.EndRead(split);
  EXPECT_EQ(ring.read_offset(), 4u);

  // From offset 4 the 100 bytes are cut to 16, of which 12 lie before the wrap. Without EndRead
  // the offset stays 4, so the advance gives 28 - 16 = 12.
  EXPECT_EQ(ring.BeginRead(100).first_length, 12u) << "at most the capacity";
  ring.AdvanceRead(16 + 8);
  EXPECT_EQ(ring.read_offset(), 12u);
}

TEST(RingBufferTest, ZeroCapacityLeavesOffsetsUnreduced) {
  // With no capacity there is nothing to reduce an offset by, and a read gets no bytes.
  RingBuffer ring(nullptr, 0);
  ring.set_write_offset(8);
  EXPECT_EQ(ring.write_offset(), 8u);
  EXPECT_EQ(ring.BeginRead(4).first_length, 0u);
}

TEST(ByteSwapCopyTest, SwapsEachValueAtAnyAlignment) {
  const auto bytes = Bytes0To15();
  uint8_t out[20] = {};
  CopyAndSwap32(out + 1, bytes.data() + 1, 3);
  // The zeros at both ends are bytes of out that the copy must leave alone.
  const uint8_t expected32[] = {0, 4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9, 0};
  EXPECT_EQ(std::memcmp(out, expected32, sizeof(expected32)), 0);

  uint8_t out16[8] = {};
  CopyAndSwap16(out16, bytes.data(), 4);
  const uint8_t expected16[] = {1, 0, 3, 2, 5, 4, 7, 6};
  EXPECT_EQ(std::memcmp(out16, expected16, sizeof(expected16)), 0);
}

// Counts that end inside, on and past whole vectors of values, from an odd address, each value
// against its own byte swap, no byte past the last value written, and the same swap in place.
TEST(ByteSwapCopyTest, LongRunsSwapEveryValueAndStopAtTheCount) {
  std::vector<uint8_t> source(4 * 40 + 1);
  // The step of 7 is odd, so no two of the 161 bytes are equal and a misplaced byte shows.
  for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 7 + 3);
  for (size_t count : {size_t(4), size_t(7), size_t(8), size_t(9), size_t(16), size_t(23), size_t(40)}) {
    SCOPED_TRACE(count);
    // One guard byte on each side of the values.
    std::vector<uint8_t> out(4 * count + 2, 0xEE);
    CopyAndSwap32(out.data() + 1, source.data() + 1, count);
    for (size_t v = 0; v < count; ++v) {
      for (size_t b = 0; b < 4; ++b) ASSERT_EQ(out[1 + 4 * v + b], source[1 + 4 * v + 3 - b]) << v;
    }
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(out[4 * count + 1], 0xEE);
    std::vector<uint8_t> out16(2 * count + 2, 0xEE);
    CopyAndSwap16(out16.data() + 1, source.data() + 1, count);
    for (size_t v = 0; v < count; ++v) {
      ASSERT_EQ(out16[1 + 2 * v], source[2 + 2 * v]) << v;
      ASSERT_EQ(out16[2 + 2 * v], source[1 + 2 * v]) << v;
    }
    EXPECT_EQ(out16[0], 0xEE);
    EXPECT_EQ(out16[2 * count + 1], 0xEE);
    // The swapped copy in out was checked above, so it serves as the reference here.
    std::vector<uint8_t> in_place(source.begin(), source.begin() + long(4 * count + 1));
    CopyAndSwap32(in_place.data() + 1, in_place.data() + 1, count);
    EXPECT_EQ(std::memcmp(in_place.data() + 1, out.data() + 1, 4 * count), 0) << "in place";
  }
}

TEST(ByteStreamTest, ReadsBackWhatWasWrittenAndRefusesToOverrun) {
  std::vector<uint8_t> buffer(10);
  ByteStream out(buffer.data(), buffer.size());
  EXPECT_TRUE(out.Write(uint32_t{0x11223344}));
  EXPECT_TRUE(out.Write(uint32_t{0x55667788}));
  // Only 2 of the 10 bytes are left, so the write is refused whole and the offset stays 8.
  EXPECT_FALSE(out.Write(uint32_t{0x99}));
  EXPECT_EQ(out.offset(), 8u);

  ByteStream in(buffer.data(), 8);
  uint32_t a = 0, b = 0, c = 0xC;
  EXPECT_TRUE(in.Read(&a));
  EXPECT_TRUE(in.Read(&b));
  // A refused read leaves its target as it was.
  EXPECT_FALSE(in.Read(&c));
  EXPECT_EQ(a, 0x11223344u);
  EXPECT_EQ(b, 0x55667788u);
  EXPECT_EQ(c, 0xCu);
}

}  // namespace
}  // namespace orvix
