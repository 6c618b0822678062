// The load stream's vertex readers (each field turned from the stream's little-endian order to the
// vertex's big-endian one, the bytes a reader passes over and those it leaves), a vertex the stream
// does not hold, the stream going on over unpacked bytes, and the positions that DequantizePosition
// decodes.
#include "game/render/resources/stream_vertex_readers.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "game/core/load_stream.h"
#include "game/render/resources/instance_slots.h"
#include "tests/game/render/material_test_support.h"
#include "tests/support/log_capture.h"

namespace tarn::render {
namespace {

// The streams in these tests hold only byte values below 0x60, so a destination byte that still
// reads 0xAA was not written.
constexpr uint8_t kUntouched = 0xAA;
constexpr uint32_t kDestBytes = 64;

// Where destination byte i comes from in the vertex's stream bytes: its field's bytes reversed.
// Fields are given by their widths from +0.
std::vector<int> SourceOf(std::vector<int> widths) {
  // An entry of -1 marks a byte that no field covers. Widths {2, 4} give 1, 0, 5, 4, 3, 2 and then
  // -1 to the end; the widths must not add up to more than kDestBytes.
  std::vector<int> from(kDestBytes, -1);
  int at = 0;
  for (const int w : widths) {
    for (int b = 0; b < w; ++b) from[at + b] = at + w - 1 - b;
    at += w;
  }
  return from;
}

class StreamVertexReadersTest : public test::MaterialTest {
 protected:
  // The fill covers the allocation's zeros, which could otherwise pass for a copy of stream byte
  // 0.
  uint32_t Dest() {
    const uint32_t dest = Zeroed(kDestBytes);
    for (uint32_t i = 0; i < kDestBytes; ++i) At<uint8_t>(dest + i) = kUntouched;
    return dest;
  }
};

TEST_F(StreamVertexReadersTest, EachFieldIsTurnedBigEndianAndTheCursorPassesTheVertex) {
  // Both 24-byte readers begin with the same eight halfwords, bytes 0 to 15, so their cases differ
  // only in the tail that with() appends.
  const std::vector<int> shorts(8, 2);
  auto with = [&](std::vector<int> tail) {
    std::vector<int> w = shorts;
    w.insert(w.end(), tail.begin(), tail.end());
    return w;
  };
  struct Case {
    const char* name;
    void (*reader)(core::LoadStream&, uint32_t);
    // Kept apart from the widths because the two can differ: StreamReadWords60 takes 64 stream
    // bytes but writes 60, so destination bytes 60 to 63 must stay 0xAA.
    uint32_t consumed;
    std::vector<int> widths;  // the fields written
  } cases[] = {
      {"StreamReadWords64", StreamReadWords64, 64, std::vector<int>(16, 4)},
      {"StreamReadWords60", StreamReadWords60, 64, std::vector<int>(15, 4)},
      {"StreamReadShorts24", StreamReadShorts24, 24, with({4, 4})},
      {"StreamReadShorts24B", StreamReadShorts24B, 24, with({2, 2, 4})},
  };
  tools::MaterialStream s;
  // Each byte's value is its own stream offset, so an entry of SourceOf is also the value
  // expected. With 80 bytes, 16 or 56 are left after a reader, which shows how far the cursor
  // moved.
  for (uint32_t i = 0; i < 80; ++i) s.U8(uint8_t(i));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetStream(s);
    const uint32_t dest = Dest();
    core::LoadStream stream = core::LoadStream::Open();
    c.reader(stream, dest);
    // BytesLeft looks at the directory's cursor, which follows the local stream only once that is
    // committed.
    stream.Commit();
    EXPECT_TRUE(stream.ok());
    EXPECT_EQ(BytesLeft(), 80 - c.consumed);
    const std::vector<int> from = SourceOf(c.widths);
    for (uint32_t i = 0; i < kDestBytes; ++i) {
      const uint8_t want = from[i] < 0 ? kUntouched : uint8_t(from[i]);
      EXPECT_EQ(At<uint8_t>(dest + i), want) << "byte " << i;
    }
  }
}

TEST_F(StreamVertexReadersTest, TheWordAtSixteenIsOneWordOrTwoHalves) {
  tools::MaterialStream s;
  for (uint32_t i = 0; i < 16; ++i) s.U8(0);
  s.U8(0x10).U8(0x11).U8(0x12).U8(0x13);
  for (uint32_t i = 0; i < 4; ++i) s.U8(0);
  const uint32_t dest = Dest();
  SetStream(s);
  core::LoadStream a = core::LoadStream::Open();
  StreamReadShorts24(a, dest);
  EXPECT_EQ(std::vector<uint8_t>({At<uint8_t>(dest + 16), At<uint8_t>(dest + 17), At<uint8_t>(dest + 18), At<uint8_t>(dest + 19)}),
            std::vector<uint8_t>({0x13, 0x12, 0x11, 0x10}));
  // The first stream was never committed, so this one starts at the same 24 bytes. Bytes 10 11 12
  // 13 come out as 13 12 11 10 when turned as one word, and as 11 10 13 12 when turned as two
  // halves.
  core::LoadStream b = core::LoadStream::Open();
  StreamReadShorts24B(b, dest);
  EXPECT_EQ(std::vector<uint8_t>({At<uint8_t>(dest + 16), At<uint8_t>(dest + 17), At<uint8_t>(dest + 18), At<uint8_t>(dest + 19)}),
            std::vector<uint8_t>({0x11, 0x10, 0x13, 0x12}));
}

TEST_F(StreamVertexReadersTest, AVertexTheStreamDoesNotHoldIsNotWritten) {
  orvix::test::LogCapture log;
  for (auto reader : {StreamReadWords64, StreamReadWords60, StreamReadShorts24, StreamReadShorts24B}) {
    tools::MaterialStream s;
    // One byte short of the smallest vertex, 24 bytes. A reader that checked field by field would
    // have written the first ones before failing, so the bound has to be tested for the whole
    // vertex first.
    for (uint32_t i = 0; i < 23; ++i) s.U8(uint8_t(i + 1));
    SetStream(s);
    const uint32_t dest = Dest();
    core::LoadStream stream = core::LoadStream::Open();
    reader(stream, dest);
    EXPECT_FALSE(stream.ok());
    for (uint32_t i = 0; i < kDestBytes; ++i) EXPECT_EQ(At<uint8_t>(dest + i), kUntouched) << "byte " << i;
  }
}

TEST_F(StreamVertexReadersTest, AStreamGoesOnOverUnpackedBytesWithTheirOwnBound) {
  tools::MaterialStream s;
  s.U8(7).U8(8).U8(9);
  SetStream(s);
  const uint32_t unpacked = Zeroed(4);
  for (uint32_t i = 0; i < 4; ++i) At<uint8_t>(unpacked + i) = uint8_t(0x40 + i);
  core::LoadStream stream = core::LoadStream::Open();
  EXPECT_EQ(stream.U8(), 7);
  // Two of the block's three bytes are still unread here. The new bound replaces them instead of
  // adding to them, hence 4 bytes left and not 6.
  ASSERT_TRUE(stream.ContinueOver(unpacked, 4));
  EXPECT_EQ(stream.bytes_left(), 4u) << "the block's own bytes are left behind";
  // Bytes 40 41 42 43 read as a little-endian word.
  EXPECT_EQ(stream.U32(), 0x43424140u);
  orvix::test::LogCapture log;
  EXPECT_EQ(stream.U8(), 0) << "nothing past the unpacked bytes";
  EXPECT_FALSE(stream.ok());
  stream.Commit();
  EXPECT_EQ(BytesLeft(), 0u) << "the directory's cursor is left at the end of the block, not in the unpacked bytes";

  core::LoadStream wrapping = core::LoadStream::Open();
  // 0xFFFFFFF0 + 0x20 wraps around to 0x10 in 32 bits, so an end computed that way would lie below
  // the start. The range is refused and the stream is marked as failed.
  EXPECT_FALSE(wrapping.ContinueOver(0xFFFFFFF0u, 0x20));
  EXPECT_FALSE(wrapping.ok());
}

class DequantizePositionTest : public tarn::test::GameHeapTest {};

TEST_F(DequantizePositionTest, ComponentsScaleAroundTheCentreWithTheirOwnScale) {
  *g_position_dequant = {{1.5f, -2.0f, 100.0f}, 8.0f};
  // One step of a component at scale word 16384 and record scale 8.
  const float step = 16384.0f * 8.0f * kDequantizeUnit;
  struct Case {
    const char* name;
    std::array<int16_t, 4> packed;  // x, y, z, scale word
    math::Vec3f want;
  } cases[] = {
      {"scale word 0 gives the centre exactly", {32767, -32768, 123, 0}, {1.5f, -2.0f, 100.0f}},
      {"full components at full scale lie one record scale out", {32767, -32767, 0, 32767}, {9.5f, -10.0f, 100.0f}},
      {"each component fused with its step", {3, -5, 32767, 16384},
       {std::fma(3.0f, step, 1.5f), std::fma(-5.0f, step, -2.0f), std::fma(32767.0f, step, 100.0f)}},
  };
  const uint32_t in = core::NewLockedZeroed(sizeof(QuantisedPosition));
  const uint32_t out = core::NewLockedZeroed(sizeof(math::Vec3));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuantisedPosition& p = At<QuantisedPosition>(in);
    for (uint32_t i = 0; i < 3; ++i) p.component[i] = c.packed[i];
    p.scale = c.packed[3];
    // The centre and record scale come from g_position_dequant, so that must be set before the
    // call. At full scale x gives 1.5 + 8 = 9.5 and y gives -2 - 8 = -10.
    DequantizePosition(in, out);
    const math::Vec3& v = At<math::Vec3>(out);
    // Compared exactly on purpose: std::fma rounds once, while a separate multiply and add round
    // twice and may differ in the last bit.
    EXPECT_EQ(float(v.x), c.want.x);
    EXPECT_EQ(float(v.y), c.want.y);
    EXPECT_EQ(float(v.z), c.want.z);
  }
  core::HeapFreeLocked(in);
  core::HeapFreeLocked(out);
}

}  // namespace
}  // namespace tarn::render
