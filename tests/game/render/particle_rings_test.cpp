// The particle rings: four dynamic vertex buffers per ring of the sizes the writer locks, kept
// across a second start-up and given back at shutdown.
#include "game/render/particle_rings.h"

#include <gtest/gtest.h>

#include "game/core/guest_ref.h"
#include "game/render/device_lock.h"
#include "game/render/gpu_buffer.h"
#include "orvix/console/virtual_memory.h"
#include "orvix/ppc/conventions.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

class ParticleRingsTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    // The image range is committed first, ahead of the set-up that touches engine globals.
    CommitOrFail(orvix::ppc::kImageBase, orvix::ppc::kImageSize);
    DeviceLockStaticInit();
    *g_gpu_memory_count = 0;
  }
};

TEST_F(ParticleRingsTest, StartUpMakesFourBuffersPerRing) {
  *kParticleQuadCursor = 99;
  *kParticlePointIndex = 3;
  // The cursor and the index were set to 99 and 3 above, so the zeros checked below can come from
  // this call alone.
  ParticleRingsCreate();
  const struct {
    const char* name;
    const ParticleRingTable& table;
    uint32_t size;
  } rings[] = {{"quad", *kParticleQuadRing, kParticleQuadRingBytes}, {"point", *kParticlePointRing, kParticlePointRingBytes}};
  // Remembers the buffer records, so that the second start-up can be shown to keep the same ones.
  uint32_t first[2][kParticleRingBuffers] = {};
  for (uint32_t r = 0; r < 2; ++r) {
    SCOPED_TRACE(rings[r].name);
    for (uint32_t i = 0; i < kParticleRingBuffers; ++i) {
      const uint32_t record = rings[r].table[i];
      ASSERT_NE(record, 0u);
      const GpuBufferRecord& b = At<GpuBufferRecord>(record);
      EXPECT_EQ(b.ref_count, 1) << "held by the ring";
      EXPECT_EQ(b.flags, kGpuBufferFlagDynamic);
      EXPECT_EQ(uint32_t(b.size), rings[r].size);
      EXPECT_NE(uint32_t(b.resource), 0u);
      first[r][i] = record;
    }
  }
  EXPECT_EQ(*kParticleQuadCursor, 0u);
  EXPECT_EQ(*kParticlePointIndex, 0u);

  // A second start-up must neither replace the buffers nor take further references.
  ParticleRingsCreate();
  for (uint32_t i = 0; i < kParticleRingBuffers; ++i) EXPECT_EQ(uint32_t((*kParticleQuadRing)[i]), first[0][i]);

  // One release answers two start-ups: the slots are cleared and the memory count, set to 0 in
  // SetUp, is back at 0. An extra reference from the second call would have kept a buffer alive.
  ParticleRingsRelease();
  for (uint32_t i = 0; i < kParticleRingBuffers; ++i) {
    EXPECT_EQ(uint32_t((*kParticleQuadRing)[i]), 0u);
    EXPECT_EQ(uint32_t((*kParticlePointRing)[i]), 0u);
  }
  EXPECT_EQ(*g_gpu_memory_count, 0u) << "every buffer given back";
}

}  // namespace
}  // namespace tarn::render
