// The occlusion query box set on the device fixture: the box buffers' contents, which pool the new
// queries go to, the box placed through the view-projection, and a set whose buffers cannot be
// made drawing nothing.
#include "game/render/query_boxes.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "game/core/heap.h"
#include "game/render/gpu_buffer.h"
#include "game/render/renderer.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "tests/game/render/render_device_fixture.h"

namespace tarn::render::test {
namespace {

namespace console = orvix::console;

// Each test gets a zeroed set in guest memory that g_query_set also points to, so the pass
// functions find it without an argument. The buffers are not made here; a test calls
// QueryBoxSetInit or QueryBoxBuffersCreate itself.
class QueryBoxesTest : public RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so without this check the
    // set would be allocated on a device that was not set up.
    if (HasFatalFailure()) return;
    set_ = core::NewLockedZeroed(sizeof(QueryBoxSet));
    *g_query_set = set_;
  }
  void TearDown() override {
    // The release reads the set, so it comes before the set's block is freed, and both globals are
    // cleared before the base fixture goes down.
    QueryBoxSetRelease(set_);
    core::HeapFreeLocked(set_);
    *g_query_set = 0u;
    *g_renderer = 0u;
    RenderDeviceTest::TearDown();
  }
  QueryBoxSet& Set() { return At<QueryBoxSet>(set_); }
  // Two steps lead from a buffer record to its contents: the record names the GPU resource, and
  // the resource holds the base address.
  uint32_t Mapped(uint32_t record) {
    const uint32_t buffer = At<GpuBufferRecord>(record).resource;
    return At<console::GpuResource>(buffer).base_address;
  }
  uint32_t set_ = 0;
};

TEST_F(QueryBoxesTest, TheSetHoldsTheUnitBoxAndItsFirstHundredQueries) {
  QueryBoxSetInit(set_);
  ASSERT_NE(Set().vertex_buffer, 0u);
  ASSERT_NE(Set().index_buffer, 0u);
  for (const uint32_t record : {uint32_t(Set().vertex_buffer), uint32_t(Set().index_buffer)})
    EXPECT_EQ(At<GpuBufferRecord>(record).ref_count, 1u);
  EXPECT_EQ(At<GpuBufferRecord>(Set().vertex_buffer).extra, kQueryBoxVertexBytes);

  const uint32_t corners = Mapped(Set().vertex_buffer);
  // Corners 0 to 3 go round the face at y = -0.5 and corners 4 to 7 repeat them at y = 0.5, so
  // corner v + 4 lies above corner v.
  const float expected[kQueryBoxVertexCount][3] = {{-.5f, -.5f, -.5f}, {.5f, -.5f, -.5f}, {.5f, -.5f, .5f},
                                                   {-.5f, -.5f, .5f},  {-.5f, .5f, -.5f}, {.5f, .5f, -.5f},
                                                   {.5f, .5f, .5f},    {-.5f, .5f, .5f}};
  for (uint32_t v = 0; v < kQueryBoxVertexCount; ++v) {
    const QueryBoxVertex& c = At<QueryBoxVertex>(corners + v * kQueryBoxVertexStride);
    EXPECT_EQ((std::vector<float>{c.x, c.y, c.z}), (std::vector<float>(expected[v], expected[v] + 3))) << v;
  }
  // Two triangles for each of the six faces make 36 indices; the first six, 0 1 2 and 0 2 3, cover
  // the face at y = -0.5.
  const std::vector<uint16_t> triangles = {0, 1, 2, 0, 2, 3, 0, 3, 7, 0, 7, 4, 7, 6, 5, 7, 5, 4,
                                           2, 1, 5, 2, 5, 6, 3, 2, 6, 3, 6, 7, 1, 0, 4, 1, 4, 5};
  const uint32_t indices = Mapped(Set().index_buffer);
  std::vector<uint16_t> written;
  for (uint32_t i = 0; i < kQueryBoxIndexCount; ++i) written.push_back(At<orvix::be<uint16_t>>(indices + 2 * i));
  EXPECT_EQ(written, triangles);

  EXPECT_EQ(Set().queries[kPlainQueries].count, int32_t(kQuerySetFirstQueries));
  EXPECT_EQ(Set().queries[kCountedQueries].count, 0);
}

TEST_F(QueryBoxesTest, TheQueryCountWordChoosesThePoolAndTheQueriesCount) {
  struct Case {
    uint32_t word, pool, count;
  };
  for (const Case c : {Case{0, kPlainQueries, 1}, Case{2, kCountedQueries, 2}}) {
    Record().mode_word = c.word;
    // The pool starts empty, so growing by 3 must leave exactly 3 queries.
    QueryPoolGrow(set_, 3);
    const core::U32Vector& pool = Set().queries[c.pool];
    ASSERT_EQ(pool.count, 3) << c.word;
    for (uint32_t i = 0; i < 3; ++i) {
      const uint32_t query = At<orvix::be<uint32_t>>(pool.data + 4 * i);
      EXPECT_EQ(At<console::GpuQuery>(query).count, c.count) << c.word;
      EXPECT_EQ(At<console::GpuQuery>(query).kind, kGpuOcclusionQuery);
    }
    EXPECT_EQ(Set().queries[1 - c.pool].count, 0) << c.word;
    // The release empties the pool just filled; otherwise the second case would find 3 queries
    // left in the pool it expects to be empty.
    QueryBoxSetRelease(set_);
  }
  Record().mode_word = 0;
}

TEST_F(QueryBoxesTest, TheUnitBoxIsPlacedOntoTheBoxThroughTheViewProjection) {
  QueryBoxSetInit(set_);
  const uint32_t renderer = core::NewLockedZeroed(sizeof(SceneRenderer));
  *g_renderer = renderer;
  // A view-projection that doubles x: the placed box's first column doubles with it.
  math::Matrix44& vp = At<SceneRenderer>(renderer).view_projection;
  for (uint32_t i = 0; i < 4; ++i) vp.m[i][i] = i == 0 ? 2.0f : 1.0f;
  const uint32_t box = core::NewLockedZeroed(sizeof(QueryBox));
  // The box is 2 by 4 by 6 around the centre (1, 2, 3). Scaling the unit box by its size and
  // moving it there gives the diagonal (2, 4, 6) and the last row (1, 2, 3); the doubled x turns
  // these into (4, 4, 6) and (2, 2, 3).
  At<QueryBox>(box) = {{0, 0, 0}, {2, 4, 6}};
  QueryBoxPassBegin();
  QueryBoxDraw(box);
  // Uploaded transposed: register r holds column r of the placed matrix.
  const float placed[4][4] = {{4, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 6, 0}, {2, 2, 3, 1}};
  for (uint32_t r = 0; r < 4; ++r) {
    for (uint32_t c = 0; c < 4; ++c) {
      const float v = std::bit_cast<float>(uint32_t(Device().constants[kQueryBoxMatrixRegister + r][c]));
      // The swapped indices undo the transposition: register 0 must read 4, 0, 0, 2.
      EXPECT_EQ(v, placed[c][r]) << "register " << r << " component " << c;
    }
  }
  core::HeapFreeLocked(box);
  core::HeapFreeLocked(renderer);
}

TEST_F(QueryBoxesTest, WithoutRoomForTheBuffersTheSetKeepsNeitherAndDrawsNothing) {
  std::vector<uint32_t> taken;
  // The sizes fall from 16 MB through 1 MB and 64 KB to 4 KB, each requested until the allocator
  // returns 0, so no 4 KB block is left for a buffer.
  for (uint32_t size = 0x1000000; size >= 0x1000; size /= 16) {
    while (const uint32_t block = console::GuestPhysicalAlloc(size, 0xFFFFFFFF, 0, 0)) taken.push_back(block);
  }
  const uint32_t live = console::GpuLiveResourceCount();
  QueryBoxBuffersCreate(set_);
  EXPECT_EQ(Set().vertex_buffer, 0u);
  EXPECT_EQ(Set().index_buffer, 0u);
  EXPECT_EQ(console::GpuLiveResourceCount(), live);
  // Memory is available again from here on, so the draw below does nothing because the set has no
  // buffers.
  for (uint32_t block : taken) console::GuestPhysicalFree(block);

  const uint32_t renderer = core::NewLockedZeroed(sizeof(SceneRenderer));
  *g_renderer = renderer;
  const uint32_t box = core::NewLockedZeroed(sizeof(QueryBox));
  // A marker in the first matrix word shows whether the draw uploaded anything.
  Device().constants[kQueryBoxMatrixRegister][0] = 0x7F7F7F7Fu;
  QueryBoxPassBegin();
  QueryBoxDraw(box);
  EXPECT_EQ(uint32_t(Device().constants[kQueryBoxMatrixRegister][0]), 0x7F7F7F7Fu) << "no box was placed";
  core::HeapFreeLocked(box);
  core::HeapFreeLocked(renderer);
}

}  // namespace
}  // namespace tarn::render::test
