// The slot spawn as a table of sources: the order and number of random draws (rotation ranges,
// per-axis random vectors, size from speed, collide chance, random start frames), the size factor's
// speed ranges, axis modes, the colour override, priming (position equals prevPosition, the step
// fields given back) and the flags; the same source and table give the same slot bit for bit.
#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/render/batch_instance.h"
#include "game/render/effects/batch_source.h"
#include "game/scene/particles/batch_slot.h"
#include "game/scene/particles/particle_constants.h"
#include "tests/game/scene/particle_data_fixture.h"
#include "tools/particle_data/particle_data_writer.h"

namespace tarn::scene {
namespace {

using namespace render;

// Spawns into one slot from a frame, offset and position that stay the same, so that a test varies
// the source, the parent or the instance and works out the expected value from the random table.
class BatchSlotSpawnTest : public test::ParticleDataTest {
 protected:
  void SetUp() override {
    ParticleDataTest::SetUp();
    // Rounds the address up to a multiple of 16: 0x1008 becomes 0x1010, for example. This adds at
    // most 15, which the 16 spare bytes cover. The parent slot and the position are aligned in the
    // same way.
    slot_ = (core::NewLockedZeroed(sizeof(BatchSlot) + 16) + 15) & ~15u;
    parent_ = (core::NewLockedZeroed(sizeof(BatchSlot) + 16) + 15) & ~15u;
    frame_ = core::NewLockedZeroed(sizeof(math::Matrix44));
    offset_ = core::NewLockedZeroed(12);
    position_ = (core::NewLockedZeroed(32) + 15) & ~15u;
    instance_ = BatchInstanceCreate(0);
    // A quarter turn about z, then a move to (10, 20, 30).
    math::Store(At<math::Matrix44>(frame_), {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}}});
    At<SlotVec4>(position_) = SlotVec4{1, 2, 3, 0};
    BatchInstance& b = At<BatchInstance>(instance_);
    // The y and z ranges start at 0, so with a draw r the launch velocity is simply 2r in y and 4r
    // in z.
    b.launch_velocity_min = math::Vec3{-1, 0, 0};
    b.launch_velocity_max = math::Vec3{1, 2, 4};
    for (int k = 0; k < 4; ++k) {
      // A range of 0 to 1 makes an overridden colour equal to the draw itself.
      b.colour_min[k] = 0.0f;
      b.colour_max[k] = 1.0f;
    }
    // Recognisable values in the fields that priming borrows for its step; the priming test checks
    // that they are back afterwards.
    b.step_frame = 0x1111;
    b.step_time = 7.0f;
    b.step_length = 0.5f;
    b.step_source = 0x2222;
    b.child_instance = 0x3333;
  }

  // Each track has its start value at 0 and zeros at 1, and the a and b tracks are the two ends a
  // random factor mixes between. Where both ends are equal, as with the intensity or the delay,
  // the result is the same for any draw.
  static tools::EffectSourceDesc Desc() {
    tools::EffectSourceDesc d;
    d.colour_a = {{{0.2f, 0.4f, 0.6f, 0.5f}, 0}, {{0, 0, 0, 0}, 1}};
    d.colour_b = {{{0.4f, 0.8f, 1.0f, 1.0f}, 0}, {{0, 0, 0, 0}, 1}};
    d.size_a = {{{1, 2}, 0}, {{0, 0}, 1}};
    d.size_b = {{{3, 6}, 0}, {{0, 0}, 1}};
    d.intensity_a = {{{2}, 0}, {{0}, 1}};
    d.intensity_b = {{{2}, 0}, {{0}, 1}};
    d.velocity_a = {{{-3, -3, 1}, 0}, {{0, 0, 0}, 1}};
    d.velocity_b = {{{2, 0, 3}, 0}, {{0, 0, 0}, 1}};
    d.acceleration_a = {{{0, 0, -10}, 0}, {{0, 0, 0}, 1}};
    d.acceleration_b = {{{0, 0, -20}, 0}, {{0, 0, 0}, 1}};
    d.axis = {{{1, 0, 0}, 0}, {{0, 0, 0}, 1}};
    d.spin_a = {{{1}, 0}, {{0}, 1}};
    d.spin_b = {{{3}, 0}, {{0}, 1}};
    d.duration_min = 2;
    d.duration_max = 4;
    d.delay_min = 1;
    d.delay_max = 1;
    d.flip_frames = 8;
    return d;
  }
  // The default ~0u stands for the fixture's instance, which leaves 0 free to mean a spawn without
  // one. The constants 5 and 0.5 come back as the slot's spawn_time and alpha_scale.
  void Spawn(uint32_t source, uint32_t parent = 0, uint32_t instance = ~0u) {
    BatchSlotSpawn(slot_, frame_, offset_, position_, source, instance == ~0u ? instance_ : instance, parent, 5.0f,
                   2.0f, 0.5f);
  }
  BatchSlot& slot() { return At<BatchSlot>(slot_); }

  uint32_t slot_ = 0, parent_ = 0, frame_ = 0, offset_ = 0, position_ = 0, instance_ = 0;
};

// In the plain case draw 0 is the random vector, 1 the size, 2 the colour, 3 the spin, 7 the
// duration and 9 the child factor, ten in all. Rotation ranges put four draws in front, so the
// colour moves to 6 and the total to 14. A vector per axis adds two, and size from speed saves
// one. An added draw in the wrong place shifts all that follow it.
TEST_F(BatchSlotSpawnTest, DrawsFollowTheSourcesFlags) {
  const struct {
    const char* name;
    uint32_t flags;
    bool ranges;
    float flip_loop_time, collide_chance;
    uint32_t colour_draw;  // index of the colourFactor draw
    uint32_t draws;
    uint8_t slot_flags;
  } cases[] = {
      {"plain: no rotation draws", 0, false, 0, 0, 2, 10, 0x07},
      {"rotation ranges: index and three angles first", 0, true, 0, 0, 6, 14, 0x07},
      {"per-axis random vector", kSourceRandomPerAxis, false, 0, 0, 4, 12, 0x07},
      {"size from speed: no size draw", kSourceSizeFromSpeed, false, 0, 0, 1, 9, 0x07},
      {"collide chance hit", kSourceCollideChance, false, 0, 1.0f, 2, 11, 0x17},
      {"collide chance missed", kSourceCollideChance, false, 0, 0.0f, 2, 11, 0x07},
      {"flip loop without random start", 0, false, 1.0f, 0, 2, 10, 0x07},
      {"random start frame", kSourceRandomStartFrame, false, 1.0f, 0, 2, 11, 0x07},
      {"random start frame without a flip loop", kSourceRandomStartFrame, false, 0, 0, 2, 10, 0x07},
  };
  for (const auto& c : cases) {
    tools::EffectSourceDesc d = Desc();
    d.flags = c.flags;
    d.flip_loop_time = c.flip_loop_time;
    // At 1 the chance is met and at 0 it is missed, whatever is drawn, and the draw is made in
    // both cases. A hit adds 0x10 to the flags, giving 0x17.
    d.collide_chance = c.collide_chance;
    if (c.ranges) d.rotation_ranges = {{0, 90, 0, 0, 0, 0}, {0, 0, 10, 20, 0, 0}};
    const uint32_t source = tools::WriteEffectSource(d);
    *kEffectRandomCursor = 0;
    Spawn(source);
    // The cursor was set to 0 before the spawn, so it now equals the number of draws taken.
    EXPECT_EQ(Cursor(), c.draws) << c.name;
    EXPECT_EQ(float(slot().colour_factor), Draw(c.colour_draw)) << c.name;
    EXPECT_EQ(float(slot().spin_factor), Draw(c.colour_draw + 1)) << c.name;
    EXPECT_EQ(float(slot().duration), 2 + 2 * Draw(c.colour_draw + 5)) << c.name;
    // The delay is 1 at both ends, and the slot's time starts that far below zero.
    EXPECT_EQ(float(slot().time), -1.0f) << c.name;
    EXPECT_EQ(float(slot().child_factor), Draw(c.colour_draw + 7)) << c.name;
    EXPECT_EQ(slot().flags, c.slot_flags) << c.name;
    // The start frame uses the last draw, scaled by the 8 flip frames and cut to a whole number:
    // 0.6 would give 4.8 and so frame 4. Without a loop time there is no draw and the frame is 0.
    const uint8_t frame = (c.flags & kSourceRandomStartFrame) && c.flip_loop_time > 0 ? uint8_t(Draw(c.draws - 1) * 8) : 0;
    EXPECT_EQ(slot().start_frame, frame) << c.name;
    tools::FreeEffectSource(source);
  }
}

TEST_F(BatchSlotSpawnTest, RandomVectorAndSizeFactorModes) {
  // Floats are compared for equality here, so the expected expressions follow a fixed order of
  // operations; regrouping them could change the last bit.
  const float one = kOneConstant;
  const struct {
    const char* name;
    uint32_t flags;
    // With launch velocity (1.5, -1.5, 2) the ratios are 1.5 / 3 = 0.5 for x, (1.5 + 3) / 3 = 1.5
    // for y and (2 - 1) / 2 = 0.5 for z. Their sum 2.5 is scaled, taken from one and squared. The
    // y ratio passes 1 because a range that merely touches zero keeps its lower end of -3.
    float expected_size_factor;
  } cases[] = {
      {"random size factor", 0, Draw(1)},
      {"size from the shared random number", kSourceSizeFromSpeed, (one - Draw(0)) * (one - Draw(0))},
      // x: -3..2 straddles zero, magnitudes 0..3; y: -3..0 ends at zero and stays; z: 1..3.
      {"size from the speed ratios", kSourceSizeFromSpeed | kSourceRandomPerAxis,
       (one - ((1.5f / 3.0f) + (1.5f + 3.0f) / 3.0f + (2.0f - 1.0f) / 2.0f) * kSpeedRatioScale) *
           (one - ((1.5f / 3.0f) + (1.5f + 3.0f) / 3.0f + (2.0f - 1.0f) / 2.0f) * kSpeedRatioScale)},
  };
  for (const auto& c : cases) {
    tools::EffectSourceDesc d = Desc();
    d.flags = c.flags;
    const uint32_t source = tools::WriteEffectSource(d);
    BatchInstance& b = At<BatchInstance>(instance_);
    // Equal ends fix the launch velocity whatever is drawn. The change stays on the shared
    // instance, so this case has to come last: the others count on the ranges from SetUp.
    if (c.flags & kSourceRandomPerAxis) b.launch_velocity_min = b.launch_velocity_max = math::Vec3{1.5f, -1.5f, 2};
    *kEffectRandomCursor = 0;
    Spawn(source);
    EXPECT_EQ(float(slot().size_factor), c.expected_size_factor) << c.name;
    const float f = slot().size_factor;
    // The factor mixes the two start sizes: 0.5 gives 1 + 2 * 0.5 = 2, doubled to 4.
    EXPECT_EQ(float(slot().size[0]), (1 + (3 - 1) * f) * 2.0f) << c.name;
    EXPECT_EQ(float(slot().size[1]), (2 + (6 - 2) * f) * 2.0f) << c.name;
    const bool per_axis = c.flags & kSourceRandomPerAxis;
    EXPECT_EQ(float(slot().random_vector.x), Draw(0)) << c.name;
    // With one shared number x and z are equal; per axis, z takes the third draw.
    EXPECT_EQ(float(slot().random_vector.z), per_axis ? Draw(2) : Draw(0)) << c.name;
    EXPECT_EQ(float(slot().random_vector.w), 0.0f);
    // These formulas hold when one draw serves all axes, so they are left out for the per-axis
    // case.
    if (!per_axis) {
      EXPECT_EQ(float(slot().velocity.y), 2 * Draw(0)) << c.name;
      EXPECT_EQ(float(slot().launch_velocity.z), 4 * Draw(0)) << c.name;
      EXPECT_EQ(float(slot().acceleration.z), -10 + (-20 + 10) * Draw(0)) << c.name;
    }
    tools::FreeEffectSource(source);
  }
}

TEST_F(BatchSlotSpawnTest, AxisModes) {
  BatchSlot& p = At<BatchSlot>(parent_);
  // The parent moved from x = 3 to x = 5, so the direction of its motion is (1, 0, 0), and it must
  // come out unturned by the frame.
  p.position = SlotVec4{5, 0, 0, 1};
  p.prev_position = SlotVec4{3, 0, 0, 1};
  const struct {
    const char* name;
    uint32_t mode;
    bool parent;
    uint32_t expected_mode;
    float x, y, z;
  } cases[] = {
      {"along the parent's motion: not turned", kOrientAlongParent, true, kOrientAlongParent, 1, 0, 0},
      {"along the parent's motion without one", kOrientAlongParent, false, kOrientAlongMotion, 0, 0, 0},
      {"fixed axis turned by the frame", kOrientFixedAxis, false, kOrientFixedAxis, 0, 1, 0},
  };
  for (const auto& c : cases) {
    tools::EffectSourceDesc d = Desc();
    d.orient_mode = c.mode;
    const uint32_t source = tools::WriteEffectSource(d);
    // The cursor is not reset, because none of the values checked here depends on a draw.
    Spawn(source, c.parent ? parent_ : 0);
    // Without a parent the slot falls back to its own motion and the axis stays zero. The fixed
    // axis (1, 0, 0) becomes (0, 1, 0) through the quarter turn.
    EXPECT_EQ(uint32_t(slot().orient_mode), c.expected_mode) << c.name;
    EXPECT_EQ(float(slot().axis.x), c.x) << c.name;
    EXPECT_EQ(float(slot().axis.y), c.y) << c.name;
    EXPECT_EQ(float(slot().axis.z), c.z) << c.name;
    EXPECT_EQ(uint32_t(slot().parent_slot), c.parent ? parent_ : 0u) << c.name;
    tools::FreeEffectSource(source);
  }
}

TEST_F(BatchSlotSpawnTest, ColourFromTheTracksOrTheInstance) {
  const uint32_t source = tools::WriteEffectSource(Desc());
  for (uint8_t override_colour : {0, 1}) {
    At<BatchInstance>(instance_).colour_override = override_colour;
    *kEffectRandomCursor = 0;
    Spawn(source);
    // Draw 2 is the colour factor of a plain source. For f = 0.5 the tracks give red 0.3 and the
    // override 0.5, which are then doubled to 0.6 and 1.0, while alpha is 0.75 either way.
    const float f = Draw(2);
    const float red = override_colour ? f : 0.2f + (0.4f - 0.2f) * f;
    EXPECT_EQ(float(slot().colour.x), red * 2.0f);
    EXPECT_EQ(float(slot().colour.w), 0.5f + (1.0f - 0.5f) * f);  // alpha always from the tracks
  }
  tools::FreeEffectSource(source);
}

TEST_F(BatchSlotSpawnTest, PrimingPlacesTheSlotAndGivesTheStepFieldsBack) {
  tools::EffectSourceDesc d = Desc();  // no launch velocity or acceleration: priming keeps the point
  d.acceleration_a = d.acceleration_b = {{{0, 0, 0}, 0}, {{0, 0, 0}, 1}};
  At<BatchInstance>(instance_).launch_velocity_min = At<BatchInstance>(instance_).launch_velocity_max =
      math::Vec3{0, 0, 0};
  const uint32_t source = tools::WriteEffectSource(d);
  Spawn(source);
  const BatchSlot& s = slot();
  // (1, 2, 3) through the quarter turn and the move.
  EXPECT_EQ(float(s.position.x), 8.0f);
  // The turn takes (1, 2, 3) to (-2, 1, 3), and the move by (10, 20, 30) makes that (8, 21, 33).
  EXPECT_EQ(float(s.position.y), 21.0f);
  EXPECT_EQ(float(s.position.z), 33.0f);
  // Equal positions mean that a new slot starts without any apparent motion from an earlier place.
  EXPECT_EQ(float(s.prev_position.x), float(s.position.x));
  EXPECT_EQ(float(s.prev_position.y), float(s.position.y));
  EXPECT_EQ(float(s.prev_position.z), float(s.position.z));
  EXPECT_EQ(float(s.respawn_position.w), 1.0f);
  EXPECT_EQ(float(s.step), kInitialStep);
  EXPECT_EQ(float(s.spawn_time), 5.0f);
  EXPECT_EQ(float(s.alpha_scale), 0.5f);
  const BatchInstance& b = At<BatchInstance>(instance_);
  // The values SetUp put there, so the spawn leaves no trace of its step in the instance.
  EXPECT_EQ(uint32_t(b.step_frame), 0x1111u);
  EXPECT_EQ(float(b.step_time), 7.0f);
  EXPECT_EQ(float(b.step_length), 0.5f);
  EXPECT_EQ(uint32_t(b.step_source), 0x2222u);
  EXPECT_EQ(uint32_t(b.child_instance), 0x3333u);
  EXPECT_EQ(float(s.time), -1.0f);  // the copy is stepped, not the slot
  EXPECT_EQ(float(s.clock), 0.0f);
  tools::FreeEffectSource(source);
}

TEST_F(BatchSlotSpawnTest, WorldSpaceSlotsKeepTheirMatrices) {
  tools::EffectSourceDesc d = Desc();
  d.flags = kSourceWorldSpace;
  const uint32_t source = tools::WriteEffectSource(d);
  Spawn(source);
  // The frame has 1 at row 0, column 1, and the transposed copy has it at row 1, column 0.
  // Checking both tells the two matrices apart.
  EXPECT_EQ(float(slot().world_matrix.m[0][1]), 1.0f);
  EXPECT_EQ(float(slot().world_matrix_t.m[1][0]), 1.0f);
  EXPECT_EQ(float(slot().world_matrix.m[3][2]), 30.0f);
  // The position is still turned and moved by the frame, 10 - 2 = 8, and so is the axis.
  EXPECT_EQ(float(slot().position.x), 8.0f);
  EXPECT_EQ(float(slot().axis.y), 1.0f);
  tools::FreeEffectSource(source);
}

TEST_F(BatchSlotSpawnTest, NoSourceWritesNothingAndTheProbeNeedsNoInstance) {
  // A fill pattern that a spawn would overwrite: finding 0xAB in the flags afterwards shows that
  // the call without a source returned before setting them.
  std::memset(&slot(), 0xAB, sizeof(BatchSlot));
  Spawn(0);
  EXPECT_EQ(slot().flags, 0xAB);
  const uint32_t source = tools::WriteEffectSource(Desc());
  // Passes 0 as the instance, not the fixture's one, and the spawn still runs to the end with the
  // usual flags.
  Spawn(source, 0, 0);
  EXPECT_EQ(slot().flags, 0x07);
  EXPECT_EQ(float(slot().velocity.x), 0.0f);  // the scratch instance has no launch velocity
  tools::FreeEffectSource(source);
}

TEST_F(BatchSlotSpawnTest, TheSameSourceAndTableGiveTheSameSlot) {
  tools::EffectSourceDesc d = Desc();
  // Switches on the optional draws together, so that the repeat covers the rotation, the separate
  // axes, the collide chance and the start frame.
  d.flags = kSourceRandomPerAxis | kSourceCollideChance | kSourceRandomStartFrame;
  d.collide_chance = 0.5f;
  d.flip_loop_time = 1;
  d.rotation_ranges = {{0, 90, -30, 30, 5, 10}};
  const uint32_t source = tools::WriteEffectSource(d);
  std::vector<uint8_t> first(sizeof(BatchSlot));
  *kEffectRandomCursor = 100;
  Spawn(source);
  std::memcpy(first.data(), &slot(), first.size());
  // The first spawn went into a zeroed slot and the second goes into one filled with 0x5A. A byte
  // the spawn left unwritten would differ between the two, so the comparison also shows that the
  // whole slot is set.
  std::memset(&slot(), 0x5A, sizeof(BatchSlot));
  *kEffectRandomCursor = 100;
  Spawn(source);
  // Both spawns start at cursor 100 and so read the same random numbers; the bytes are compared,
  // not the float values.
  EXPECT_EQ(std::memcmp(first.data(), &slot(), first.size()), 0);
  tools::FreeEffectSource(source);
}

}  // namespace
}  // namespace tarn::scene
