// Emission into an instance: slots allocated by the first emission, free slots first, the slot with
// the smallest spawn time when all are live and the source recycles (else the particle is dropped),
// the spawn offset from the instance's offset plus the local position, and nothing without a source
// or a slot count.
#include "game/core/guest_ref.h"
#include "game/render/batch_instance.h"
#include "game/render/effects/effect_instance.h"
#include "game/render/effects/batch_source.h"
#include "game/render/effects/batch_source_refs.h"
#include "game/scene/particles/batch_slot.h"
#include "tests/game/scene/particle_data_fixture.h"
#include "tools/particle_data/particle_data_writer.h"

namespace tarn::scene {
namespace {

using namespace render;

class BatchInstanceEmitTest : public test::ParticleDataTest {
 protected:
  void SetUp() override {
    ParticleDataTest::SetUp();
    frame_ = core::NewLockedZeroed(sizeof(math::Matrix44));
    math::Store(At<math::Matrix44>(frame_), math::kIdentity);
    local_ = core::NewLockedZeroed(12);
    At<math::Vec3>(local_) = math::Vec3{0, 0, 4};
    tools::EffectSourceDesc d;
    d.slot_count = 3;
    d.flags = kSourceOffsetUnrotated | kSourceRecycleOldest;
    source_ = tools::WriteEffectSource(d);
    At<BatchSource>(source_).render_object = core::NewLockedZeroed(16);  // something to draw: emission needs it
    instance_ = BatchInstanceCreate(0);
    BatchInstanceBuild(instance_, source_);
    At<BatchInstance>(instance_).offset[0] = 2.0f;
  }
  void TearDown() override {
    BatchInstanceBuild(instance_, 0);
    tools::FreeEffectSource(source_);
    ParticleDataTest::TearDown();
  }
  BatchSlot& Slot(uint32_t i) {
    return At<BatchSlot>(At<BatchInstance>(instance_).slots + i * uint32_t(sizeof(BatchSlot)));
  }
  uint32_t LiveWord() { return At<orvix::be<uint32_t>>(At<BatchInstance>(instance_).live_bits); }

  uint32_t frame_ = 0, local_ = 0, source_ = 0, instance_ = 0;
};

TEST_F(BatchInstanceEmitTest, FreeSlotsFirstThenTheOldest) {
  ASSERT_EQ(uint32_t(At<BatchInstance>(instance_).slots), 0u);
  const float times[] = {5, 3, 4};
  for (float t : times) BatchInstanceEmitOne(instance_, 0, frame_, 0, t, 1, 1);
  EXPECT_EQ(LiveWord(), 0x7u);
  EXPECT_EQ(int32_t(At<BatchInstance>(instance_).live_count), 3);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(float(Slot(i).spawn_time), times[i]);
  BatchInstanceEmitOne(instance_, local_, frame_, 0, 9, 1, 1);  // slot 1 spawned first of all
  EXPECT_EQ(float(Slot(1).spawn_time), 9.0f);
  EXPECT_EQ(int32_t(At<BatchInstance>(instance_).live_count), 3);
  // The offset (2, 0, 0) plus the local position (0, 0, 4) moves the shape's origin.
  EXPECT_EQ(float(Slot(1).position.x), 2.0f);
  EXPECT_EQ(float(Slot(1).position.z), 4.0f);
  EXPECT_EQ(float(Slot(0).position.z), 0.0f);
}

TEST_F(BatchInstanceEmitTest, AFullInstanceDropsWhatItDoesNotRecycle) {
  At<BatchSource>(source_).flags = kSourceOffsetUnrotated;
  for (float t : {5.0f, 3.0f, 4.0f}) BatchInstanceEmitOne(instance_, 0, frame_, 0, t, 1, 1);
  BatchInstanceEmitOne(instance_, 0, frame_, 0, 9, 1, 1);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_NE(float(Slot(i).spawn_time), 9.0f);
  At<BatchInstance>(instance_).stopped = 1;
  ProcessDirtySlots(instance_);
  BatchInstanceEmitOne(instance_, 0, frame_, 0, 9, 1, 1);
  EXPECT_EQ(int32_t(At<BatchInstance>(instance_).live_count), 0);  // a stopped instance emits nothing
}

TEST_F(BatchInstanceEmitTest, CreationWithoutRoomChangesNoCounter) {
  *kBatchInstanceCount = 7;
  *kBatchInstanceBytes = 7 * 384;
  ExhaustHeap();
  const uint32_t instance = BatchInstanceCreate(0);
  ReleaseHeap();
  EXPECT_EQ(instance, 0u);
  EXPECT_EQ(uint32_t(*kBatchInstanceCount), 7u);
  EXPECT_EQ(uint32_t(*kBatchInstanceBytes), 7u * 384);
}

TEST_F(BatchInstanceEmitTest, NothingWithoutSourceOrSlots) {
  At<BatchInstance>(instance_).slot_count = 0;
  BatchInstanceEmitOne(instance_, 0, frame_, 0, 1, 1, 1);
  EXPECT_EQ(uint32_t(At<BatchInstance>(instance_).slots), 0u);
  const uint32_t bare = BatchInstanceCreate(0);
  BatchInstanceEmitOne(bare, 0, frame_, 0, 1, 1, 1);
  EXPECT_EQ(uint32_t(At<BatchInstance>(bare).slots), 0u);
}

}  // namespace
}  // namespace tarn::scene
