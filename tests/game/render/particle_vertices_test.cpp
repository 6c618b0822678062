// The quad ring fill of particle systems: which particles become six vertices where, the draw
// record, the ring's fit and reset rules, and systems that draw nothing.
#include "game/render/effects/particle_vertices.h"

#include "game/core/heap.h"
#include "game/render/device_lock.h"
#include "game/render/effects/particle_system.h"
#include "game/render/gpu_buffer.h"
#include "game/render/particle_rings.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

// Runs ParticleSystemWriteVertices on particle systems laid out by hand in guest memory, then
// checks the draw record, the ring's vertices and the ring cursor. SetUp builds the quad and point
// rings and zeroes their cursors and indices; Make fills a system and its particle block; QuadRing
// reads back what was written. Cursor and index are globals that carry over from one write to the
// next, so a test that needs a certain starting point sets them itself. The systems share one
// definition, so changing its capacity affects them all.
class ParticleVerticesTest : public test::GameHeapTest {
 protected:
  static constexpr uint32_t kBase = 0x40100000;
  static constexpr uint32_t kDef = kBase + 0x100, kRecord = kBase + 0x200;
  // Systems lie 0x100 apart and blocks 0x1000 apart, so a block has room for 93 particles of 44
  // bytes before it runs into the next.
  static constexpr uint32_t kSystems = kBase + 0x1000, kBlocks = kBase + 0x4000;

  void SetUp() override {
    GameHeapTest::SetUp();
    DeviceLockStaticInit();
    CommitOrFail(kBase, 0x40000);
    At<orvix::be<float>>(0x82092128) = 0.0f;  // threshold
    At<orvix::be<float>>(0x8209A484) = 1.0f;  // numerator: a fraction of 1 draws every particle
    for (uint32_t k = 0; k < kParticleRingBuffers; ++k) {
      const uint32_t quad = core::NewLocked(sizeof(GpuBufferRecord));
      const uint32_t point = core::NewLocked(sizeof(GpuBufferRecord));
      ASSERT_NE(GpuBufferCreateA(quad, kParticleQuadRingBytes, 0), 0u);
      ASSERT_NE(GpuBufferCreateA(point, kParticlePointRingBytes, 0), 0u);
      (*kParticleQuadRing)[k] = quad;
      (*kParticlePointRing)[k] = point;
    }
    *kParticleQuadCursor = *kParticlePointCursor = *kParticleQuadIndex = *kParticlePointIndex = 0;
    *kParticlesWritten = 0;
    // With this capacity a cursor of up to 256 − 16 = 240 is kept.
    D().capacity = 16;
  }
  MaterialResource& D() { return At<MaterialResource>(kDef); }
  ParticleDrawRecord& R() { return At<ParticleDrawRecord>(kRecord); }
  uint32_t System(uint32_t k) { return kSystems + 0x100 * k; }
  uint32_t Block(uint32_t k) { return kBlocks + 0x1000 * k; }
  // System k with count particles, particle i at (i, 2i, 3i) with colour 0xFF000000 + i.
  ParticleSystem& Make(uint32_t k, uint32_t count, float fraction = 1.0f) {
    ParticleSystem& s = At<ParticleSystem>(System(k));
    // Clearing the whole system lets a test call Make again and undo its own edits, such as a
    // definition set to 0.
    s = ParticleSystem{};
    s.definition = kDef;
    s.block = Block(k);
    s.live_count = uint16_t(count);
    s.draw_fraction = fraction;
    for (uint32_t i = 0; i < count; ++i) {
      Particle& p = At<Particle>(Block(k) + 44 * i);
      p = Particle{};
      p.position = {float(i), float(2 * i), float(3 * i)};
      p.colour = 0xFF000000u + i;
      // Values from 200 up do not fit a signed byte, so the vertex check also shows that the key
      // is widened without a sign: 200 must not become −56.
      p.second_key = uint8_t(200 + i);
    }
    return s;
  }
  // Follows the ring table to the buffer record, from there to the GPU resource, and returns the
  // start of its vertex memory.
  const ParticleVertex* QuadRing(uint32_t index) {
    const uint32_t buffer = At<GpuBufferRecord>((*kParticleQuadRing)[index]).resource;
    return &At<ParticleVertex>(At<orvix::console::GpuResource>(buffer).base_address);
  }
};

TEST_F(ParticleVerticesTest, EachDrawnParticleBecomesSixVerticesOfTwoTriangles) {
  Make(0, 2);
  ParticleSystemWriteVertices(System(0), kRecord);
  EXPECT_EQ(R().first_quad_vertex, 0u);
  EXPECT_EQ(R().triangle_count, 4u);
  EXPECT_EQ(R().point_count, 0u);
  EXPECT_EQ(*kParticleQuadCursor, 12u);
  EXPECT_EQ(*kParticlesWritten, 2u);
  // Columns are u, v, corner_x, corner_y. The second triangle starts at the opposite corner and
  // repeats vertices 2 and 1 of the first.
  const int16_t corners[6][4] = {{0, 0, -1, 1}, {0, 1, -1, -1}, {1, 0, 1, 1},
                                 {1, 1, 1, -1}, {1, 0, 1, 1},  {0, 1, -1, -1}};
  const ParticleVertex* v = QuadRing(0);
  for (uint32_t i = 0; i < 2; ++i)
    for (uint32_t k = 0; k < 6; ++k) {
      const ParticleVertex& x = v[6 * i + k];
      SCOPED_TRACE(testing::Message() << i << " " << k);
      // Compared with the first vertex, so an offset common to all vertices would not matter; the
      // six vertices of a particle share one position.
      EXPECT_EQ(float(x.position[2]) - float(v[0].position[2]), float(3 * i));
      EXPECT_EQ(uint32_t(x.colour), 0xFF000000u + i);
      EXPECT_EQ(int16_t(x.u), corners[k][0]);
      EXPECT_EQ(int16_t(x.v), corners[k][1]);
      EXPECT_EQ(int16_t(x.corner_x), corners[k][2]);
      EXPECT_EQ(int16_t(x.corner_y), corners[k][3]);
      EXPECT_EQ(int16_t(x.second_key), int16_t(200 + i));
    }
  EXPECT_EQ(float(v[6].position[0]) - float(v[0].position[0]), 1.0f);
  EXPECT_EQ(float(v[6].position[2]) - float(v[0].position[2]), 3.0f);
}

TEST_F(ParticleVerticesTest, TheDrawFractionPicksTheFirstCountOverStepParticles) {
  struct Case {
    // The numerator 1 over the fraction is the step: 1/3.5 gives about 3.5, and ten particles
    // yield three quads, or six triangles. A fraction of 2 gives a step of 0.5 and draws nothing.
    float fraction;
    uint32_t triangles;
  } cases[] = {{1.0f / 3.5f, 6}, {1.0f, 20}, {0.0f, 0}, {NAN, 0}, {2.0f, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fraction);
    *kParticleQuadCursor = 0;
    Make(0, 10, c.fraction);
    ParticleSystemWriteVertices(System(0), kRecord);
    EXPECT_EQ(R().triangle_count, c.triangles);
    EXPECT_EQ(*kParticleQuadCursor, 3 * c.triangles);
  }
}

TEST_F(ParticleVerticesTest, TwoSystemsGetConsecutiveRangesAndTheRingRestartsWhenFull) {
  Make(0, 3);
  Make(1, 2);
  ParticleSystemWriteVertices(System(0), kRecord);
  ParticleSystemWriteVertices(System(1), kRecord);
  // Three particles take 3 × 6 = 18 vertices, so the second system starts at 18 and ends at 30.
  EXPECT_EQ(R().first_quad_vertex, 18u);
  EXPECT_EQ(QuadRing(0)[18].colour, 0xFF000000u);
  EXPECT_EQ(*kParticleQuadCursor, 30u);

  // A cursor past 256 − capacity resets cursor and index before anything is written.
  *kParticleQuadCursor = 241;
  *kParticleQuadIndex = 2;
  ParticleSystemWriteVertices(System(1), kRecord);
  EXPECT_EQ(R().first_quad_vertex, 0u);
  EXPECT_EQ(R().quad_index, 0u);
  EXPECT_EQ(*kParticleQuadCursor, 12u);
}

// The capacity's quads from the cursor must fit in the buffer too; a capacity beyond a whole
// buffer writes only what one holds.
TEST_F(ParticleVerticesTest, NeverWritesPastTheRingBuffer) {
  // Moves the reset limit to 256 − 240 = 16, so a cursor of exactly 16 is still kept.
  D().capacity = 240;
  Make(0, 12);
  *kParticleQuadCursor = 16;
  *kParticleQuadIndex = 1;
  ParticleSystemWriteVertices(System(0), kRecord);
  EXPECT_EQ(R().first_quad_vertex, 16u) << "16 + 6 × 240 vertices fit";

  const uint32_t small = core::NewLocked(sizeof(GpuBufferRecord));
  // A quad takes 168 bytes, six vertices of 28, so this buffer holds four of the twelve live
  // particles.
  ASSERT_NE(GpuBufferCreateA(small, 4 * 168, 0), 0u);
  (*kParticleQuadRing)[0] = small;
  *kParticleQuadCursor = 0;
  *kParticleQuadIndex = 0;
  ParticleSystemWriteVertices(System(0), kRecord);
  EXPECT_EQ(R().triangle_count, 8u) << "four particles fill the buffer";
}

TEST_F(ParticleVerticesTest, SystemsThatCannotDrawReportNothing) {
  Make(0, 4).definition = 0;
  ParticleSystemWriteVertices(System(0), kRecord);
  EXPECT_EQ(R().triangle_count, 0u) << "no definition";
  Make(0, 4);
  (*kParticleQuadRing)[0] = 0;
  ParticleSystemWriteVertices(System(0), kRecord);
  EXPECT_EQ(R().triangle_count, 0u) << "no ring record";
  EXPECT_EQ(*kParticleQuadCursor, 0u);
  *kParticleQuadIndex = 9;
  *kParticleQuadCursor = 6;
  ParticleSystemWriteVertices(System(0), kRecord);
  EXPECT_EQ(R().triangle_count, 0u) << "an index past the table";
}

TEST_F(ParticleVerticesTest, ARefusedLockWritesNothing) {
  Make(0, 4);
  const uint32_t buffer = At<GpuBufferRecord>((*kParticleQuadRing)[0]).resource;
  // The test holds the lock itself, so the writer's own attempt is refused. The cursor must then
  // stay put, as no vertices were stored for it to pass over.
  ASSERT_NE(orvix::console::GpuVertexBufferLock(buffer, 0, 0, 0), 0u);  // locked elsewhere
  ParticleSystemWriteVertices(System(0), kRecord);
  EXPECT_EQ(R().triangle_count, 0u);
  EXPECT_EQ(*kParticleQuadCursor, 0u);
  orvix::console::GpuVertexBufferUnlock(buffer);
}

}  // namespace
}  // namespace tarn::render
