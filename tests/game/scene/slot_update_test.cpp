/*
 * Checks BatchSlotUpdate, which advances one particle slot by the fixed steps that its instance's
 * step_length brings due. A test builds a source, an instance and a slot, sets the few fields that
 * matter, calls the update and reads the slot back. All three are handled as 32-bit addresses, and
 * At<T> gives a reference into that memory, so a reference taken before a call shows the state
 * after it. The update also touches shared state such as the hold flag, the update counter and the
 * random cursor, so tests compare counters by difference and put flags back themselves.
 */
#include <cmath>

#include "game/physics/physics_body.h"
#include "game/scene/particles/batch_slot.h"
#include "tests/game/scene/update_fixture.h"

namespace tarn::scene::test {
namespace {

class SlotUpdateTest : public ParticleUpdateFixture {};

// The slot is marked spawned but not live. Both the clock and the update counter must stay as they
// were, so the liveness check has to come before either is advanced.
TEST_F(SlotUpdateTest, ADeadSlotIsNotTouched) {
  const uint32_t source = NewSource(), instance = NewInstance(source);
  const uint32_t slot = NewSlot(0.5f, 1.0f);
  At<BatchSlot>(slot).flags = kSlotSpawned;
  const uint32_t updates = *g_slot_update_count;
  BatchSlotUpdate(slot, instance);
  EXPECT_EQ(float(At<BatchSlot>(slot).clock), 0.0f);
  EXPECT_EQ(*g_slot_update_count, updates);
}

TEST_F(SlotUpdateTest, StepsFollowTheClockAndTheAge) {
  const struct {
    const char* name;
    // With the clock starting at 0, step_length decides how many multiples of kStep are crossed:
    // kStep / 4 crosses none and 3 * kStep crosses three. A negative time means the slot is not
    // born yet, and then a single step is taken even though 5 * kStep makes five due.
    float time, step_length;
    float time_after;
  } cases[] = {
      {"no boundary crossed", 0.25f, kStep / 4, 0.25f},
      {"one boundary", 0.25f, kStep, 0.25f + kStep},
      {"three boundaries", 0.25f, 3 * kStep, 0.25f + kStep + kStep + kStep},
      {"not yet born: one step per call however many are due", -1.0f, 5 * kStep, -1.0f + kStep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t source = NewSource(), instance = NewInstance(source);
    At<BatchInstance>(instance).step_length = c.step_length;
    const uint32_t slot = NewSlot(c.time, 1.0f);
    const uint32_t updates = *g_slot_update_count;
    BatchSlotUpdate(slot, instance);
    EXPECT_FLOAT_EQ(At<BatchSlot>(slot).time, c.time_after);
    // The clock takes the whole step_length, not just the steps that were run. In the unborn case
    // it reads 5 * kStep although the age moved by one kStep.
    EXPECT_FLOAT_EQ(At<BatchSlot>(slot).clock, c.step_length);
    // The counter goes up once per call, whether the call ran no steps or three.
    EXPECT_EQ(*g_slot_update_count, updates + 1);
    // The published address is that of the slot's step field, not the start of the slot.
    EXPECT_EQ(*g_current_slot_state, slot + offsetof(BatchSlot, step));
  }
}

TEST_F(SlotUpdateTest, TheEndOfLifeKillsOrLoops) {
  for (const bool looping : {false, true}) {
    SCOPED_TRACE(looping);
    const uint32_t source = NewSource(), instance = NewInstance(source);
    if (looping) At<BatchSource>(source).draw_flags = render::kSourceDrawLooping;
    // One step below a lifetime of 1, so the next step lands exactly on the end of life.
    const uint32_t slot = NewSlot(1.0f - kStep, 1.0f);
    At<BatchSlot>(slot).flags = kSlotLive | kSlotFresh;
    BatchSlotUpdate(slot, instance);
    const BatchSlot& s = At<BatchSlot>(slot);
    // At the end of life the live bit survives only on a looping source; otherwise the slot is
    // killed.
    EXPECT_EQ((s.flags & kSlotLive) != 0, looping);
    if (looping) {
      EXPECT_EQ(float(s.time), 0.0f) << "the age restarts and the step goes on";
      EXPECT_EQ(s.flags & kSlotFresh, 0) << "the step reached its end";
      EXPECT_FLOAT_EQ(s.size[0], 1.0f);
    }
  }
}

TEST_F(SlotUpdateTest, ARespawnClearsTheLinksToTheSlot) {
  const uint32_t child_source = NewSource();
  const uint32_t source = NewSource();
  // Both flags matter here: one makes the slot come back at its end of life instead of dying, the
  // other makes the update look for slots that name this one as their parent.
  At<BatchSource>(source).flags = render::kSourceParentLinks | render::kSourceRespawn;
  // The child instance owns the tree: its binding's instance holds a slot that follows ours.
  const uint32_t binding = BatchBindingCreate(0);
  BatchBindingSetSource(binding, child_source);
  const uint32_t tree = At<BatchBinding>(binding).instance;
  const uint32_t follower = Zeroed(sizeof(BatchSlot));
  // The follower is put into the tree instance by hand, with a count of 1, so that a walk over
  // that instance's slots finds exactly one link to clear.
  At<BatchInstance>(tree).slots = follower;
  At<BatchInstance>(tree).slot_count = 1;
  const uint32_t child = NewInstance(child_source);
  At<BatchInstance>(child).root_binding = binding;
  At<BatchInstance>(child).size_scale = 2.0f;
  const uint32_t instance = NewInstance(source, child);
  const uint32_t slot = NewSlot(1.0f - kStep, 1.0f);
  // This link must be 0 after the call. Left in place, the follower would go on following a slot
  // that has started a new life somewhere else.
  At<BatchSlot>(follower).parent_slot = slot;
  At<BatchSlot>(slot).respawn_position = {3.0f, 4.0f, 5.0f, 1.0f};
  BatchSlotUpdate(slot, instance);
  const BatchSlot& s = At<BatchSlot>(slot);
  EXPECT_EQ(s.flags & (kSlotLive | kSlotFresh), kSlotLive | kSlotFresh) << "respawned";
  EXPECT_FLOAT_EQ(s.local_position.x, 3.0f) << "at its own respawn position";
  EXPECT_FLOAT_EQ(s.size_scale, 2.0f) << "with the child instance's scale";
  EXPECT_EQ(uint32_t(At<BatchSlot>(follower).parent_slot), 0u);
  BatchBindingDelete(binding);
}

TEST_F(SlotUpdateTest, MotionIntegratesAccelerationAndDrag) {
  const uint32_t source = NewSource(), instance = NewInstance(source);
  BatchSource& src = At<BatchSource>(source);
  src.flags = render::kSourceAccelerationMode;
  src.drag = 0.5f;
  // Both tracks hold −6 at both ends, so the result cannot depend on the age at which they are
  // sampled or on a blend between a and b.
  SetTrack<Vec3Key>(src.acceleration_a, {0, 0, -6}, {0, 0, -6});
  SetTrack<Vec3Key>(src.acceleration_b, {0, 0, -6}, {0, 0, -6});
  const uint32_t slot = NewSlot(0.25f, 1.0f);
  At<BatchSlot>(slot).launch_velocity = {8.0f, 0.0f, 0.0f, 0.0f};
  // Two steps in one call: the launch speed goes 8, 4, 2, and the acceleration adds −6 * kStep
  // twice.
  At<BatchInstance>(instance).step_length = 2 * kStep;
  BatchSlotUpdate(slot, instance);
  const BatchSlot& s = At<BatchSlot>(slot);
  EXPECT_FLOAT_EQ(s.launch_velocity.x, 2.0f) << "halved once per step";
  EXPECT_FLOAT_EQ(s.accumulated_velocity.z, -12.0f * kStep);
  EXPECT_FLOAT_EQ(s.velocity.x, 2.0f);
  // Drag is applied before the move within a step, so the distances use 4 and then 2. Moving first
  // would give (8 + 4) * kStep instead.
  EXPECT_FLOAT_EQ(s.local_position.x, (4.0f + 2.0f) * kStep);
  EXPECT_FLOAT_EQ(s.position.x, s.local_position.x);

  // Held: nothing ages or moves, but the drag still damps once per step.
  *g_sprite_hold_flag = 1;
  // s refers to the slot itself, so the values to compare against have to be copied out before the
  // second call.
  const float time = s.time, x = s.local_position.x;
  BatchSlotUpdate(slot, instance);
  EXPECT_EQ(float(s.time), time);
  EXPECT_EQ(float(s.local_position.x), x);
  // The held call still has two steps due, so the launch speed is halved twice, from 2 to 0.5.
  EXPECT_FLOAT_EQ(s.launch_velocity.x, 0.5f);
  *g_sprite_hold_flag = 0;
}

TEST_F(SlotUpdateTest, SpeedStretchesTheSize) {
  const uint32_t source = NewSource(), instance = NewInstance(source);
  BatchSource& src = At<BatchSource>(source);
  src.draw_flags = render::kSourceDrawStretch;
  // The velocity (3, 4, 0) has a length of exactly 5, which is the speed used in the sums below.
  // Each size lane has its own gain, reference speed and cap, and the stretch multiplies a base
  // size of 1.
  SetTrack<Vec3Key>(src.velocity_a, {3, 4, 0}, {3, 4, 0});
  SetTrack<Vec3Key>(src.velocity_b, {3, 4, 0}, {3, 4, 0});
  src.stretch_gain[0] = 0.5f;  // 1 + (5 - 1) * 0.5 = 3, within 0..10
  src.stretch_ref_speed[0] = 1.0f;
  src.stretch_max[0] = 10.0f;
  src.stretch_gain[1] = 1.0f;  // 1 + (5 - 0) = 6, capped at 2
  src.stretch_max[1] = 2.0f;
  const uint32_t slot = NewSlot(0.25f, 1.0f);
  BatchSlotUpdate(slot, instance);
  EXPECT_FLOAT_EQ(At<BatchSlot>(slot).size[0], 3.0f);
  EXPECT_FLOAT_EQ(At<BatchSlot>(slot).size[1], 2.0f);
}

TEST_F(SlotUpdateTest, AClockThatJumpsRunsABoundedNumberOfSteps) {
  // None of these lengths gives a usable step count: the first asks for billions of steps, and a
  // loop that waits for the clock to catch up with infinity would not end.
  for (const float length : {1.0e9f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
    SCOPED_TRACE(length);
    const uint32_t source = NewSource(), instance = NewInstance(source);
    At<BatchSource>(source).draw_flags = render::kSourceDrawLooping;
    At<BatchInstance>(instance).step_length = length;
    // The lifetime is far beyond what the bounded steps can reach, so the looping source does not
    // restart the age and time stays a direct count of the steps run.
    const uint32_t slot = NewSlot(0.0f, 1.0e6f);
    BatchSlotUpdate(slot, instance);
    // At most 120 steps, with half a step of room for rounding. A NaN age would fail too, because
    // a comparison with NaN is false.
    EXPECT_LE(float(At<BatchSlot>(slot).time), 120.5f * kStep);
  }
}

TEST_F(SlotUpdateTest, AFallingSlotBouncesOffTheFloor) {
  // The top face of the box is the floor at z = 0. The slot starts above it at z = 0.5, and its
  // downward step carries it through.
  ASSERT_NE(orvix::physics::KitSceneAddStaticBox({-10, -10, -10}, {10, 10, 0}, 0), 0u);
  const struct {
    const char* name;
    uint32_t limit;
    uint32_t flags;
    float scatter;
    float velocity_z;
    bool at_rest;
    // How far the random cursor must move. Other users share that cursor, so an extra or a missing
    // draw would shift every value they get afterwards.
    uint32_t draws;
  } cases[] = {
      {"mirrored", 3, 0, 0.0f, 60.0f, false, 0},
      {"at rest after the last bounce", 1, render::kSourceRestAtLimit, 0.0f, 60.0f, true, 0},
      {"scattered: two draws", 3, 0, 1.0f, 60.0f, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t source = NewSource(), instance = NewInstance(source);
    BatchSource& src = At<BatchSource>(source);
    src.flags = render::kSourceAccelerationMode | c.flags;
    src.bounce_limit = c.limit;
    src.bounce_tangent = 1.0f;
    src.bounce_normal = 1.0f;
    src.bounce_scatter = c.scatter;
    const uint32_t slot = NewSlot(0.25f, 1.0f);
    BatchSlot& s = At<BatchSlot>(slot);
    s.flags = s.flags | kSlotCollides;
    s.spin_rate = 3.0f;
    s.launch_velocity = {0.0f, 0.0f, -60.0f, 0.0f};
    s.local_position = {0.0f, 0.0f, 0.5f, 1.0f};
    // Both positions start at the same point above the floor, so the contact comes from this
    // step's motion alone.
    s.position = s.local_position;
    const uint32_t cursor = *render::kEffectRandomCursor;
    BatchSlotUpdate(slot, instance);
    EXPECT_EQ(uint32_t(s.bounce_count), 1u);
    EXPECT_FLOAT_EQ(s.position.z, 0.5f) << "back where the step began";
    EXPECT_FLOAT_EQ(s.local_position.z, 0.5f);
    EXPECT_FLOAT_EQ(s.velocity.z, c.velocity_z);
    EXPECT_EQ(float(s.accumulated_velocity.z), 0.0f);
    // With a limit of 1 the first bounce is also the last, and the slot comes to rest. The spin is
    // cleared, yet the velocity still reads as mirrored.
    EXPECT_EQ((s.flags & kSlotAtRest) != 0, c.at_rest);
    if (c.at_rest) {
      EXPECT_EQ(float(s.spin_rate), 0.0f);
    }
    EXPECT_EQ(*render::kEffectRandomCursor - cursor, c.draws);
    // Scatter may push the slot sideways by a random amount, so x is checked only where no numbers
    // were drawn.
    if (c.draws == 0) {
      EXPECT_EQ(float(s.velocity.x), 0.0f);
    }
  }
}

TEST_F(SlotUpdateTest, AHeldSlotThatHitsKeepsItsVelocity) {
  ASSERT_NE(orvix::physics::KitSceneAddStaticBox({-10, -10, -10}, {10, 10, 0}, 0), 0u);
  const uint32_t source = NewSource(), instance = NewInstance(source);
  At<BatchSource>(source).flags = render::kSourceAccelerationMode;
  At<BatchSource>(source).bounce_limit = 3;
  const uint32_t slot = NewSlot(0.25f, 1.0f);
  BatchSlot& s = At<BatchSlot>(slot);
  s.flags = s.flags | kSlotCollides;
  s.launch_velocity = {0.0f, 0.0f, -5.0f, 0.0f};
  s.position = {0.0f, 0.0f, 0.5f, 1.0f};  // the frame moves the slot through the floor
  *g_sprite_hold_flag = 1;
  BatchSlotUpdate(slot, instance);
  *g_sprite_hold_flag = 0;
  EXPECT_EQ(uint32_t(s.bounce_count), 1u);
  // The contact is counted, but the velocity is not mirrored as it is in the bounces above: during
  // a hold it stays at −5.
  EXPECT_FLOAT_EQ(s.velocity.z, -5.0f);
  EXPECT_TRUE(std::isfinite(float(s.velocity.z)));
}

TEST_F(SlotUpdateTest, OverridesAndRestKeepWhatTheyHold) {
  const uint32_t source = NewSource(), instance = NewInstance(source);
  SetTrack<Vec3Key>(At<BatchSource>(source).axis_track, {0, 1, 0}, {0, 1, 0});
  SetTrack<Vec4Key>(At<BatchSource>(source).colour_a, {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 1});
  SetTrack<Vec4Key>(At<BatchSource>(source).colour_b, {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 1});
  const struct {
    const char* name;
    uint8_t colour_override;
    uint32_t orient_mode;
    bool at_rest;
    float red, axis_y;
  } cases[] = {
      {"tracks drive colour and axis", 0, 0, false, 0.5f, 1.0f},
      {"colour override keeps the colour", 1, 0, false, 0.25f, 1.0f},
      {"along the parent keeps the axis", 0, render::kOrientAlongParent, false, 0.5f, 0.0f},
      {"at rest keeps both", 0, 0, true, 0.25f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The instance is shared by all the cases, so the override is written each time, including 0,
    // or the second case would leak into the third.
    At<BatchInstance>(instance).colour_override = c.colour_override;
    const uint32_t slot = NewSlot(0.25f, 1.0f);
    BatchSlot& s = At<BatchSlot>(slot);
    // The tracks give 0.5 and the slot starts at 0.25, so the red lane alone tells which of them
    // won. The axis works the same way, with y = 1 from the track.
    s.colour = {0.25f, 0.25f, 0.25f, 0.25f};
    s.orient_mode = c.orient_mode;
    if (c.at_rest) s.flags = s.flags | kSlotAtRest;
    BatchSlotUpdate(slot, instance);
    EXPECT_FLOAT_EQ(s.colour.x, c.red);
    EXPECT_FLOAT_EQ(s.axis.y + 0.0f, c.axis_y);
    EXPECT_FLOAT_EQ(s.time, 0.25f + kStep) << "a resting slot still ages";
  }
}

TEST_F(SlotUpdateTest, DiagnosticQueriesChangeNothingInTheSlot) {
  const uint32_t source = NewSource(), instance = NewInstance(source);
  *g_diag_segment_query_count = 2;
  *g_diag_sphere_query_count = 1;
  *physics::g_physics_system = Zeroed(sizeof(physics::PhysicsSystem));
  // This slot is not marked as colliding, so the queries counted below come from the diagnostic
  // counts: two segments and one sphere make three.
  const uint32_t slot = NewSlot(0.25f, 1.0f);
  BatchSlotUpdate(slot, instance);
  *physics::g_physics_system = 0;
  *g_diag_segment_query_count = 0;
  *g_diag_sphere_query_count = 0;
  const auto queries = orvix::physics::KitSceneQueries();
  // The list is checked for its size before it is indexed. The globals were cleared before this
  // point, so a failure that leaves the test here does not leave them set.
  ASSERT_EQ(queries.size(), 3u);
  EXPECT_EQ(queries[0].kind, orvix::physics::KitQueryKind::kRay);
  EXPECT_EQ(queries[0].mask, 0x10000201u);
  EXPECT_EQ(queries[2].kind, orvix::physics::KitQueryKind::kSphere);
  EXPECT_FLOAT_EQ(At<BatchSlot>(slot).time, 0.25f + kStep);
}

}  // namespace
}  // namespace tarn::scene::test
