/*
 * Runs slot updates of a parent source with one child emitter and checks how many particles reach
 * the child's instance, when they do, and in which frame they start. Build must come first, as it
 * makes the sources, the binding and the instance that Update and the checks use. Each test then
 * makes a parent slot and calls Update, which steps it and stores the growth of the target's live
 * count for Emitted. The rates are per second and a step is a sixtieth of a second, so a rate of
 * 60 is one particle per step.
 */
#include "game/render/effects/effect_instance.h"
#include "tests/game/scene/update_fixture.h"

namespace tarn::scene::test {
namespace {

// The emitted particles are found through a chain: instance_ belongs to the parent source and was
// made with child_, child_ holds binding_ in its binding 0, and the instance of that binding owns
// the slots that the emission fills.
class ChildEmissionTest : public ParticleUpdateFixture {
 protected:
  // A parent source with one child emitter (entry 0) whose rate curves are constant at rate, and
  // the child instance whose binding 0 holds an instance of the child source.
  void Build(uint32_t entry_flags, float rate, bool bound = true) {
    child_source_ = NewSource();
    At<BatchSource>(child_source_).render_object = Zeroed(16);  // something to draw: emission needs it
    source_ = NewSource();
    BatchSource& s = At<BatchSource>(source_);
    s.child_count = 1;
    render::ChildEmitter& e = s.child_emitters[0];
    e.flags = entry_flags;
    e.source = child_source_;
    // Both tracks get two keys of equal value, at time 0 from the zeroed block and at time 1, so a
    // sample anywhere between them gives rate.
    for (KeyArray* a : {&e.rate_a, &e.rate_b}) {
      a->keys = Zeroed(2 * sizeof(TrackKey));
      a->count = 2;
      At<TrackKey>(a->keys).value[0] = rate;
      At<TrackKey>(a->keys + sizeof(TrackKey)).value[0] = rate;
      At<TrackKey>(a->keys + sizeof(TrackKey)).time = 1.0f;
    }
    child_ = NewInstance(child_source_);
    if (bound) {
      binding_ = BatchBindingCreate(0);
      BatchBindingSetSource(binding_, child_source_);
      render::BatchInstanceAllocSlots(At<BatchBinding>(binding_).instance);
      At<BatchInstance>(child_).child_bindings[0] = binding_;
    }
    instance_ = NewInstance(source_, child_);
  }
  // The elements the last update emitted into the child binding's instance.
  uint32_t Emitted() const { return emitted_; }
  // Without a binding, or before the target has slots, there is nothing to count and the answer is
  // 0.
  int32_t TargetLive() {
    if (binding_ == 0) return 0;
    const uint32_t target = At<BatchBinding>(binding_).instance;
    return At<BatchInstance>(target).slots != 0 ? int32_t(At<BatchInstance>(target).live_count) : 0;
  }
  // The live count runs on over several updates, so only its change belongs to this step. The
  // difference is stored unsigned: a drop by one would show as 4294967295 and fail the check.
  void Update(uint32_t slot) {
    const int32_t before = TargetLive();
    BatchSlotUpdate(slot, instance_);
    emitted_ = uint32_t(TargetLive() - before);
  }

  uint32_t source_ = 0, child_source_ = 0, child_ = 0, binding_ = 0, instance_ = 0;
  uint32_t emitted_ = 0;
};

TEST_F(ChildEmissionTest, ARateAccumulatesOverSteps) {
  Build(0, 30.0f);  // half a particle per step
  const uint32_t slot = NewSlot(0.25f, 1.0f);
  Update(slot);
  // 30 / 60 leaves 0.5 in the accumulator, which is not yet a whole particle. The second step
  // reaches 1.0, emits one and takes it off again.
  EXPECT_EQ(Emitted(), 0u);
  EXPECT_FLOAT_EQ(At<BatchSlot>(slot).child_accumulators[0], 0.5f);
  Update(slot);
  EXPECT_EQ(Emitted(), 1u);
  EXPECT_FLOAT_EQ(At<BatchSlot>(slot).child_accumulators[0], 0.0f);
  const uint32_t target = At<BatchBinding>(binding_).instance;
  EXPECT_EQ(int32_t(At<BatchInstance>(target).live_count), 1);
  EXPECT_EQ(uint32_t(At<BatchSlot>(At<BatchInstance>(target).slots).parent_slot), slot);
}

TEST_F(ChildEmissionTest, ABurstComesOnlyInTheFirstStep) {
  Build(render::kChildBurst, 3.0f);
  const uint32_t slot = NewSlot(0.25f, 1.0f);
  // The fresh flag marks a slot's first step. A burst fires only while it is set, and the update
  // clears it, so the second update emits nothing.
  At<BatchSlot>(slot).flags = At<BatchSlot>(slot).flags | kSlotFresh;
  Update(slot);
  // For a burst the rate is the count itself, 3, and is not scaled by the step, which would give
  // 0.05.
  EXPECT_EQ(Emitted(), 3u);
  EXPECT_EQ(At<BatchSlot>(slot).flags & kSlotFresh, 0);
  Update(slot);
  EXPECT_EQ(Emitted(), 0u);
}

TEST_F(ChildEmissionTest, ACountIsBoundByTheTargetsSlots) {
  Build(render::kChildBurst, 1.0e9f);
  const uint32_t slot = NewSlot(0.25f, 1.0f);
  At<BatchSlot>(slot).flags = At<BatchSlot>(slot).flags | kSlotFresh;
  Update(slot);
  // The request of a thousand million is cut to the slot count of the child source, so the
  // emission ends when the target is full.
  EXPECT_EQ(Emitted(), uint32_t(int32_t(At<BatchSource>(child_source_).slot_count)));
}

TEST_F(ChildEmissionTest, AnEntryWithoutABindingEndsAtOnce) {
  Build(0, 6000.0f, /*bound=*/false);  // a hundred particles per step
  const uint32_t slot = NewSlot(0.25f, 1.0f);
  Update(slot);
  Update(slot);
  EXPECT_EQ(Emitted(), 0u);
  // Two steps at 6000 per second would otherwise leave 200 particles waiting, to come out in one
  // go once a binding appeared.
  EXPECT_EQ(float(At<BatchSlot>(slot).child_accumulators[0]), 0.0f) << "nothing piles up for later";
}

TEST_F(ChildEmissionTest, ChildCountsPastSixteenAreBounded) {
  Build(0, 60.0f);
  // A count of 1000 is far more than the entries a source holds. The walk has to stop at the last
  // entry, and the single child still comes from entry 0 at 60 / 60 = 1.
  At<BatchSource>(source_).child_count = 1000;
  const uint32_t slot = NewSlot(0.25f, 1.0f);
  Update(slot);
  EXPECT_EQ(Emitted(), 1u);
}

TEST_F(ChildEmissionTest, WorldSpaceChildrenFollowTheDirectionOfTravel) {
  for (const bool moving : {true, false}) {
    SCOPED_TRACE(moving);
    // Each pass builds new sources, so the velocity tracks set for the moving parent do not reach
    // the pass at rest.
    Build(render::kChildBurst, 1.0f);
    At<BatchSource>(child_source_).flags = render::kSourceWorldSpace;
    if (moving) {
      // 60 units per second along x is one unit per step, so the random draw of 0.5 below places
      // the child at x = 0.5.
      SetTrack<Vec3Key>(At<BatchSource>(source_).velocity_a, {60, 0, 0}, {60, 0, 0});
      SetTrack<Vec3Key>(At<BatchSource>(source_).velocity_b, {60, 0, 0}, {60, 0, 0});
    }
    const uint32_t slot = NewSlot(0.25f, 1.0f);
    At<BatchSlot>(slot).flags = At<BatchSlot>(slot).flags | kSlotFresh;
    *render::kEffectRandomCursor = 50;  // draws 0.5
    Update(slot);
    ASSERT_EQ(Emitted(), 1u);
    const uint32_t target = At<BatchBinding>(binding_).instance;
    const math::Mat4f m = math::Load(At<BatchSlot>(At<BatchInstance>(target).slots).spawn_frame);
    const math::Vec4f up = {0, 0, 1, 0}, along = {1, 0, 0, 0};
    // Row 2 of the spawn frame is the direction of travel. A parent at rest has none, and the
    // frame falls back to z.
    EXPECT_EQ(m[2], moving ? along : up);
    if (moving) {
      // The other two rows complete a right-handed frame: (0, -1, 0) cross (0, 0, -1) is (1, 0,
      // 0), the direction of travel.
      EXPECT_EQ(m[0], (math::Vec4f{0, -1, 0, 0}));
      EXPECT_EQ(m[1], (math::Vec4f{0, 0, -1, 0}));
      EXPECT_FLOAT_EQ(m[3][0], 0.5f) << "halfway along the step";
    }
  }
}

TEST_F(ChildEmissionTest, AttachedChildrenStartAtTheParentInTheEmittersFrame) {
  Build(render::kChildBurst, 1.0f);
  const uint32_t slot = NewSlot(0.25f, 1.0f);
  At<BatchSlot>(slot).flags = At<BatchSlot>(slot).flags | kSlotFresh;
  // The parent has no velocity, so it is still at x = 2 after the step. The frame set below moves
  // it by 10, which gives the 12 expected for parent and child.
  At<BatchSlot>(slot).local_position = {2.0f, 0.0f, 0.0f, 1.0f};
  math::Store(At<math::Matrix44>(At<BatchInstance>(instance_).step_frame),
              {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 0, 0, 1}}});
  Update(slot);
  ASSERT_EQ(Emitted(), 1u);
  EXPECT_FLOAT_EQ(At<BatchSlot>(slot).position.x, 12.0f);
  const BatchSlot& c = At<BatchSlot>(At<BatchInstance>(At<BatchBinding>(binding_).instance).slots);
  EXPECT_FLOAT_EQ(c.position.x, 12.0f) << "at the parent, placed by the instance's frame";
  // The child keeps the emitter's frame itself, with its translation of 10, and not a frame moved
  // to the parent's place at 12.
  EXPECT_FLOAT_EQ(c.spawn_frame.m[3][0], 10.0f) << "with the instance's frame";
  EXPECT_EQ(uint32_t(c.parent_slot), slot);
}

}  // namespace
}  // namespace tarn::scene::test
