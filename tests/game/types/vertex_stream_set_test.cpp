// Vertex stream sets from written streams: offsets, tags and positions in the buffer, empty sets
// and streams, streams cut at every byte or announcing more than they hold (refused before
// anything is made), and sets whose GPU buffer cannot be had (positions passed over).
#include "game/types/vertex_stream_set.h"

#include <string>
#include <vector>

#include "game/render/gpu_buffer.h"
#include "orvix/console/graphics.h"
#include "orvix/console/virtual_memory.h"
#include "tests/game/types/instance_fixture.h"
#include "tests/game/types/runtime_heap_filler.h"
#include "tests/support/log_capture.h"

namespace tarn::test {
namespace {

using namespace types;
using orvix::be;
using tools::VertexStreamSetStream;

class VertexStreamSetTest : public InstanceTest {
 protected:
  VertexStreamSet& S(uint32_t set) { return At<VertexStreamSet>(set); }
  // Stream records follow the set's header, 8 bytes each, so record 2 lies at the header's end +
  // 16. The index is not checked against stream_count.
  VertexStream& Stream(uint32_t set, uint32_t i) { return At<VertexStream>(set + kVertexStreamSetHeader + 8 * i); }
  render::GpuBufferRecord& Buffer(uint32_t set) { return At<render::GpuBufferRecord>(S(set).buffer); }
  // The buffer goes first, because its address is kept in the set and is lost once the set is
  // freed.
  void Release(uint32_t set) {
    if (S(set).buffer != 0u) FreeBuffer(S(set).buffer);
    Free(set);
  }
  // Makes n streams of v positions, three floats each. Streams differ by 1000 and floats step by a
  // quarter, so a value read from the wrong place shows, and these values are exact in a float and
  // can be compared for equality.
  static VertexStreamSetStream Sample(uint32_t n, uint16_t v) {
    VertexStreamSetStream s{v, {}};
    for (uint32_t i = 0; i < n; ++i) {
      VertexStreamSetStream::Stream stream{0xA0000000u + i, {}};
      for (uint32_t k = 0; k < 3u * v; ++k) stream.xyz.push_back(float(i) * 1000 + float(k) / 4);
      s.streams.push_back(stream);
    }
    return s;
  }
};

TEST_F(VertexStreamSetTest, StreamsLieOneAfterAnotherInTheBufferWithTheirTags) {
  const VertexStreamSetStream s = Sample(3, 10);
  const std::vector<uint8_t> bytes = tools::WriteVertexStreamSet(s);
  SetStream(bytes);
  const uint32_t gpu_before = *render::g_gpu_memory_count;
  const uint32_t set = VertexStreamSetRead();
  ASSERT_NE(set, 0u);
  EXPECT_EQ(Consumed(), bytes.size());
  EXPECT_EQ(S(set).ref_count, 1u);
  EXPECT_EQ(S(set).positions, 10u);
  EXPECT_EQ(S(set).stream_count, 3u);
  // 3 streams of 10 positions, 3 floats of 4 bytes each: 360 bytes.
  EXPECT_EQ(Buffer(set).size, 360u);
  EXPECT_EQ(Buffer(set).extra, 360u);
  EXPECT_EQ(Buffer(set).ref_count, 1u);
  EXPECT_EQ(*render::g_gpu_memory_count, gpu_before + 360);
  const uint32_t at = orvix::console::GpuVertexBufferLock(Buffer(set).resource, 0, 0, 0);
  ASSERT_NE(at, 0u);
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE("stream " + std::to_string(i));
    EXPECT_EQ(Stream(set, i).tag, s.streams[i].tag);
    // One stream takes 10 * 12 = 120 bytes, so the offsets are 0, 120 and 240.
    EXPECT_EQ(Stream(set, i).offset, 120 * i);
    for (uint32_t k = 0; k < 30; ++k) {
      ASSERT_EQ(float(At<be<float>>(at + Stream(set, i).offset + 4 * k)), s.streams[i].xyz[k]) << k;
    }
  }
  orvix::console::GpuVertexBufferUnlock(Buffer(set).resource);
  Release(set);
  EXPECT_EQ(*render::g_gpu_memory_count, gpu_before);
}

TEST_F(VertexStreamSetTest, EmptySetsAndStreamsReadOnlyTheirCountsAndTags) {
  orvix::test::LogCapture log;
  SetStream(tools::WriteVertexStreamSet(Sample(0, 7)));
  const uint32_t none = VertexStreamSetRead();
  ASSERT_NE(none, 0u);
  // The head is three bytes: one for the stream count and two for the position count.
  EXPECT_EQ(Consumed(), 3u);
  EXPECT_EQ(S(none).stream_count, 0u);
  Release(none);
  SetStream(tools::WriteVertexStreamSet(Sample(4, 0)));
  const uint32_t flat = VertexStreamSetRead();
  ASSERT_NE(flat, 0u);
  // Each stream adds its 4-byte tag and no positions, 19 bytes in all.
  EXPECT_EQ(Consumed(), 3u + 4 * 4);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(Stream(flat, i).tag, 0xA0000000u + i);
    // With no positions a stream takes no room, so the offset never advances.
    EXPECT_EQ(Stream(flat, i).offset, 0u);
  }
  Release(flat);
}

TEST_F(VertexStreamSetTest, AStreamCutAtAnyByteIsRefusedBeforeAnythingIsMade) {
  const std::vector<uint8_t> bytes = tools::WriteVertexStreamSet(Sample(2, 3));
  orvix::test::LogCapture log;
  const uint32_t before = UsedBytes();
  const uint32_t gpu_before = *render::g_gpu_memory_count;
  // Runs from the empty stream to one byte short; the whole stream is left out because it would be
  // accepted.
  for (uint32_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    SetStream(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
    EXPECT_EQ(VertexStreamSetRead(), 0u);
    EXPECT_EQ(Consumed(), cut);
    // The stream's own memory has to go first, or it would count against the heap balance below.
    FreeStreams();
    EXPECT_EQ(UsedBytes(), before);
  }
  // Counts that promise far more than the block holds: 255 streams of 65535 positions.
  tools::LittleEndianBytes huge;
  // The counts ask for 255 * 65535 * 12 = 200537100 bytes of positions, but only one tag follows
  // them.
  huge.U8(255).U16(0xFFFF).U32(1);
  SetStream(huge.bytes());
  EXPECT_EQ(VertexStreamSetRead(), 0u);
  FreeStreams();
  EXPECT_EQ(UsedBytes(), before);
  EXPECT_EQ(*render::g_gpu_memory_count, gpu_before) << "no GPU buffer was made";
}

// Without its GPU buffer a set still reads its tags; the positions are passed over, not written.
TEST_F(VertexStreamSetTest, ASetWithoutItsGpuBufferPassesOverThePositions) {
  const std::vector<uint8_t> bytes = tools::WriteVertexStreamSet(Sample(2, 5));
  // The stream is set up while there is still memory for it.
  SetStream(bytes);
  RuntimeHeapFiller filler;
  // The free address range is taken before the filling, so the runtime heap cannot grow to serve
  // the buffer.
  ReserveFreeSpace(orvix::console::kUserRangeStart, orvix::console::kUserRangeEnd);
  filler.Fill();
  orvix::test::LogCapture log;
  const uint32_t set = VertexStreamSetRead();
  // Memory comes back before the first ASSERT, whose early return would otherwise skip
  // UnblockFreeSpace.
  filler.Release();
  UnblockFreeSpace();
  ASSERT_NE(set, 0u);
  EXPECT_EQ(Consumed(), bytes.size());
  // The buffer record exists all the same; only its GPU resource is 0, so code that uses the
  // buffer must check that field.
  EXPECT_EQ(Buffer(set).resource, 0u);
  EXPECT_EQ(Stream(set, 1).tag, 0xA0000001u);
  Release(set);
}

}  // namespace
}  // namespace tarn::test
