/*
 * Checks how a particle slot becomes a quad of four 56-byte vertices, and how an instance's live
 * slots are packed one quad after another. SpriteQuadTest sets up a camera, a source, an instance
 * and an output buffer; tests adjust the source and slot, call SpriteQuadBuild and compare the
 * vertices. The builder takes orientation, spin and size from the slot, flipbook and pivot from
 * the source, and the camera, hold flag and view scale from globals. BatchVerticesTest reuses this
 * setup and adds a slot array for BatchInstanceBuildVertices. Flipbook arithmetic is also tested
 * directly, without a quad.
 */
#include <array>
#include <cmath>
#include <cstring>
#include <functional>

#include "game/math/trig.h"
#include "game/render/effects/effect_instance.h"
#include "game/scene/particles/sprite_quad.h"
#include "game/render/pass_registers.h"
#include "tests/game/scene/update_fixture.h"

namespace tarn::scene::test {
namespace {

using V3 = std::array<float, 3>;

// An absolute tolerance for values that pass through trigonometry or normalisation. Comparisons
// that must be exact use memcmp instead.
constexpr float kTol = 1e-5f;

class SpriteQuadTest : public ParticleUpdateFixture {
 protected:
  // The builder reads these globals on each call, and some tests end with the hold flag or the
  // view factor changed, so they have to be set again before the next test.
  void SetUp() override {
    ParticleUpdateFixture::SetUp();
    SetCamera(math::kIdentity);
    *g_sprite_hold_flag = 0;
    *render::g_scaled_view_flag = 0;
    *g_sprite_overflow_flag = 0;
    *g_view_scale_factor = 1.0f;
    source_ = NewSource();
    instance_ = NewInstance(source_);
    At<BatchInstance>(instance_).source = source_;
    // Room for four quads of 224 bytes. Tests that compare builders place further quads at out_ +
    // 224 and out_ + 448.
    out_ = Zeroed(16 * sizeof(SpriteVertex));
  }
  void SetCamera(const math::Mat4f& m) { math::Store(*g_camera_matrix, m); }
  BatchSource& Src() { return At<BatchSource>(source_); }
  // A live slot of size (1, 1) at p, with a white colour.
  uint32_t Sprite(V3 p, uint32_t mode = 0) {
    // An age of 0.25 in a lifetime of 1, so the normalised age written to the vertices is 0.25 as
    // well.
    const uint32_t slot = NewSlot(0.25f, 1.0f);
    BatchSlot& s = At<BatchSlot>(slot);
    s.position = {p[0], p[1], p[2], 1.0f};
    // Equal positions mean that the slot has not moved. Tests of the motion modes overwrite
    // prev_position to give it a direction.
    s.prev_position = s.position;
    s.size[0] = 1.0f;
    s.size[1] = 1.0f;
    s.colour = {0.25f, 0.5f, 0.75f, 1.0f};
    s.orient_mode = mode;
    return slot;
  }
  // A base of 0 stands for the fixture's own buffer; any other base is the address of vertex 0.
  SpriteVertex& Out(uint32_t k, uint32_t base = 0) { return At<SpriteVertex>((base ? base : out_) + k * 56); }
  V3 Pos(uint32_t k, uint32_t base = 0) {
    const SpriteVertex& v = Out(k, base);
    return {v.position[0], v.position[1], v.position[2]};
  }
  void ExpectPositions(const std::array<V3, 4>& want, uint32_t base = 0) {
    for (uint32_t k = 0; k < 4; ++k) {
      const V3 got = Pos(k, base);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[k][c], kTol) << "vertex " << k << " lane " << c;
    }
  }
  // This replaces the source's whole flags word, so bits set earlier are lost and a test must pass
  // every bit it needs.
  void Grid(uint8_t cols, uint8_t rows, uint8_t frames, uint32_t flags) {
    Src().flip_columns = cols;
    Src().flip_rows = rows;
    Src().flip_frames = frames;
    Src().flags = flags;
  }

  uint32_t source_ = 0, instance_ = 0, out_ = 0;
};

TEST_F(SpriteQuadTest, SlotsThatAreNotDrawnWriteNothing) {
  const struct {
    const char* name;
    uint8_t flags;
    float time;
    // The capacity is a signed count of vertices. A quad needs four, so 3 is too few, and a
    // negative count is treated as no room rather than as a huge unsigned number.
    int32_t capacity;
    bool drop_instance, drop_source;
    // Overflow is reported only when a drawable slot lacks room. A slot skipped for another reason
    // leaves the flag at 0.
    uint32_t overflow;
  } cases[] = {
      {"live but marked not to be drawn", kSlotLive | kSlotNoDraw, 0.5f, 4, false, false, 0},
      {"not live", kSlotSpawned, 0.5f, 4, false, false, 0},
      {"time exactly 0", kSlotLive, 0.0f, 4, false, false, 0},
      {"not yet born", kSlotLive, -0.5f, 4, false, false, 0},
      {"room for three vertices", kSlotLive, 0.5f, 3, false, false, 1},
      {"no room at all", kSlotLive, 0.5f, -2, false, false, 1},
      {"no instance", kSlotLive, 0.5f, 4, true, false, 0},
      {"no source", kSlotLive, 0.5f, 4, false, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    *g_sprite_overflow_flag = 0;
    *g_current_batch_source = 0;
    const uint32_t slot = Sprite({1, 2, 3});
    At<BatchSlot>(slot).flags = c.flags;
    At<BatchSlot>(slot).time = c.time;
    At<BatchInstance>(instance_).source = c.drop_source ? 0 : source_;
    // The fill pattern makes a stray write visible: the last byte of the quad must still be 0xAB
    // after a rejected call.
    std::memset(&Out(0), 0xAB, 224);
    EXPECT_EQ(SpriteQuadBuild(slot, out_, c.capacity, c.drop_instance ? 0 : instance_), 0);
    EXPECT_EQ(*g_sprite_overflow_flag, c.overflow);
    // A rejected slot must not publish its source either, so every check comes before that global
    // is written.
    EXPECT_EQ(*g_current_batch_source, 0u);
    EXPECT_EQ(At<uint8_t>(out_ + 223), 0xAB) << "nothing written";
  }
}

TEST_F(SpriteQuadTest, AQuadMatchesAHostReferenceByteForByte) {
  // A pivot of one half centres the quad on its position: with size (2, 4) the corners lie 1 and 2
  // units to either side.
  Src().pivot[0] = 0.5f;
  Src().pivot[1] = 0.5f;
  const uint32_t slot = Sprite({10, 20, 30}, kOrientPlaneXY);
  At<BatchSlot>(slot).size[0] = 2.0f;
  At<BatchSlot>(slot).size[1] = 4.0f;
  // The template outlives a call, so whatever the last call left in extra would reach the output
  // unless the builder writes the field each time.
  for (SpriteVertex& v : g_sprite_template->v) v.extra = 7.0f;  // an earlier call's bytes
  EXPECT_EQ(SpriteQuadBuild(slot, out_, 4, instance_), 4);
  EXPECT_EQ(*g_current_batch_source, source_);
  EXPECT_EQ(*g_current_slot_state, slot + offsetof(BatchSlot, step));

  // Corners (−1, −2), (1, −2), (−1, 2), (1, 2) about P; whole-texture uv; age 0.25; no blend.
  const float corners[4][2] = {{-1, -2}, {1, -2}, {-1, 2}, {1, 2}};
  const float uvs[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  uint8_t want[224];
  for (int k = 0; k < 4; ++k) {
    // Fourteen 4-byte words make one 56-byte vertex. The uv pair appears twice because without a
    // flipbook both the current and the next frame cover the whole texture.
    const float words[14] = {10 + corners[k][0], 20 + corners[k][1], 30, uvs[k][0], uvs[k][1], 0,
                             0.25f, 0.5f, 0.75f, 1.0f, uvs[k][0], uvs[k][1], 0.25f, 0};
    for (int w = 0; w < 14; ++w) {
      uint32_t bits;
      std::memcpy(&bits, &words[w], 4);
      // The most significant byte goes first whatever the host's own byte order: 1.0f, which is
      // 0x3F800000, becomes 3F 80 00 00.
      for (int b = 0; b < 4; ++b) want[k * 56 + w * 4 + b] = uint8_t(bits >> (24 - 8 * b));
    }
  }
  EXPECT_EQ(std::memcmp(&Out(0), want, sizeof(want)), 0) << "big-endian words, extra written as 0";
}

TEST_F(SpriteQuadTest, OrientationModesPlaceTheCorners) {
  // Pivot (0, 0) and size (1, 1): local corners (0, 0), (1, 0), (0, 1), (1, 1), so vertex 1 lies
  // along the first axis and vertex 2 along the second.
  const struct {
    const char* name;
    uint32_t mode;
    // The motion runs from q, the previous position, to p. The modes that follow an axis read axis
    // instead, and eye is the camera's position, stored in row 3 of its matrix.
    V3 p, q, axis, eye;
    std::array<V3, 4> want;
  } cases[] = {
      {"facing the camera: rows 0 and 2", 0, {1, 2, 3}, {1, 2, 3}, {}, {},
       {{{1, 2, 3}, {2, 2, 3}, {1, 2, 4}, {2, 2, 4}}}},
      {"an unknown mode faces the camera", 0x12345, {1, 2, 3}, {1, 2, 3}, {}, {},
       {{{1, 2, 3}, {2, 2, 3}, {1, 2, 4}, {2, 2, 4}}}},
      {"flat in XY at P's height", kOrientPlaneXY, {1, 2, 3}, {0, 0, 0}, {}, {},
       {{{1, 2, 3}, {2, 2, 3}, {1, 3, 3}, {2, 3, 3}}}},
      {"facing the motion, at rest: direction x", kOrientFacingMotion, {1, 2, 3}, {1, 2, 3}, {}, {},
       {{{1, 2, 3}, {1, 1, 3}, {1, 2, 2}, {1, 1, 2}}}},
      {"along the motion, flat, at rest: direction x", kOrientAlongMotionFlat, {1, 2, 3}, {1, 2, 3}, {}, {},
       {{{1, 2, 3}, {2, 2, 3}, {1, 1, 3}, {2, 1, 3}}}},
      {"along a vertical motion: the second axis vanishes", kOrientAlongMotionFlat, {0, 0, 3}, {0, 0, 0}, {}, {},
       {{{0, 0, 3}, {0, 0, 4}, {0, 0, 3}, {0, 0, 4}}}},
      {"along the motion toward the camera", kOrientAlongMotionToCamera, {0, 0, 0}, {-1, 0, 0}, {}, {0, -5, 0},
       {{{0, 0, 0}, {1, 0, 0}, {0, 0, -1}, {1, 0, -1}}}},
      {"facing a vertical axis", kOrientFacingAxis, {1, 2, 3}, {}, {0, 0, 5}, {},
       {{{1, 2, 3}, {0, 2, 3}, {1, 3, 3}, {0, 3, 3}}}},
      {"facing no axis: direction x", kOrientFacingAxis, {1, 2, 3}, {}, {0, 0, 0}, {},
       {{{1, 2, 3}, {1, 1, 3}, {1, 2, 2}, {1, 1, 2}}}},
      {"along an axis of length 2 toward the camera", kOrientAlongAxisToCamera, {0, 0, 0}, {}, {2, 0, 0}, {0, -5, 0},
       {{{0, 0, 0}, {2, 0, 0}, {0, 0, -1}, {2, 0, -1}}}},
  };
  // At rest, or without an axis, most of these modes fall back to direction x. Facing x means the
  // axes (0, −1, 0) and (0, 0, −1), which is why vertex 1 drops by one in y and vertex 2 by one in
  // z. A motion is reduced to unit length, so moving 3 units gives an edge of 1, but an axis keeps
  // its length, so (2, 0, 0) gives an edge of 2.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    math::Mat4f camera = math::kIdentity;
    camera[3] = {c.eye[0], c.eye[1], c.eye[2], 1.0f};
    SetCamera(camera);
    const uint32_t slot = Sprite(c.p, c.mode);
    BatchSlot& s = At<BatchSlot>(slot);
    s.prev_position = {c.q[0], c.q[1], c.q[2], 1.0f};
    s.axis = {c.axis[0], c.axis[1], c.axis[2], 0.0f};
    s.spin_centre[0] = 5.0f;  // no effect without a spin
    s.spin_centre[1] = -5.0f;
    ASSERT_EQ(SpriteQuadBuild(slot, out_, 4, instance_), 4);
    ExpectPositions(c.want);
    // Vec3BasisFromDirection normalises its input in place, so the builder has to hand it a copy.
    // Otherwise an axis of (0, 0, 5) would come back to the slot as (0, 0, 1).
    EXPECT_EQ(float(s.axis.x), c.axis[0]) << "the slot's axis is not changed";
  }
}

TEST_F(SpriteQuadTest, AlongTheMotionTowardTheCameraNeedsAMotion) {
  // Position and previous position are equal, and this mode has no fallback direction, so it
  // returns 0 and writes no vertices where the other motion modes would draw along x.
  const uint32_t slot = Sprite({1, 2, 3}, kOrientAlongMotionToCamera);
  At<BatchSlot>(slot).step = kStep;
  At<BatchSlot>(slot).spin_rate = 60.0f;
  std::memset(&Out(0), 0xAB, 224);
  EXPECT_EQ(SpriteQuadBuild(slot, out_, 4, instance_), 0);
  EXPECT_EQ(At<uint8_t>(out_), 0xAB);
  // A rate of 60 for one step adds one kSpinRateScale. The angle moves although nothing is drawn,
  // so a slot that stands still for a moment does not lose its spin.
  EXPECT_NEAR(At<BatchSlot>(slot).spin_angle, kSpinRateScale, 1e-7f) << "the spin was advanced first";
}

TEST_F(SpriteQuadTest, SpinTurnsAboutTheCentreAndAdvancesUnlessHeld) {
  const uint32_t slot = Sprite({0, 0, 0}, kOrientPlaneXY);
  BatchSlot& s = At<BatchSlot>(slot);
  s.spin_angle = 0.5f * math::kPi;
  s.spin_centre[0] = 1.0f;
  s.spin_centre[1] = 0.0f;
  // A quarter turn about (1, 0): +x moves toward −y.
  ASSERT_EQ(SpriteQuadBuild(slot, out_, 4, instance_), 4);
  // Vertex 0 starts at (0, 0), which is (−1, 0) from the centre. The turn takes that to (0, 1),
  // and adding the centre back gives (1, 1). Vertex 1 lies on the centre and stays there.
  ExpectPositions({{{1, 1, 0}, {1, 0, 0}, {2, 1, 0}, {2, 0, 0}}});

  s.spin_angle = 0.0f;
  s.step = kStep;
  s.spin_rate = 60.0f;  // one scale unit a step
  for (int call = 1; call <= 2; ++call) {
    SpriteQuadBuild(slot, out_, 4, instance_);
    EXPECT_NEAR(s.spin_angle, call * kSpinRateScale, 1e-6f) << "one increment per call";
  }
  *g_sprite_hold_flag = 1;
  // The step and the rate are still set, so it is the hold flag alone that keeps the angle from
  // moving in the two calls below.
  const float held = s.spin_angle;
  for (int call = 0; call < 2; ++call) SpriteQuadBuild(slot, out_, 4, instance_);
  EXPECT_EQ(float(s.spin_angle), held);
}

TEST_F(SpriteQuadTest, TheViewScaleAppliesOnlyToMarkedSources) {
  const struct {
    const char* name;
    uint8_t scaled_view;
    uint32_t draw_flags;
    float edge;
  } cases[] = {
      {"scaled view and a marked source", 1, kSpriteDrawViewScaled, 3.0f},
      {"scaled view, source not marked", 1, 0, 1.0f},
      {"marked source, view not scaled", 0, kSpriteDrawViewScaled, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    *render::g_scaled_view_flag = c.scaled_view;
    *g_view_scale_factor = 3.0f;
    Src().draw_flags = c.draw_flags;
    ASSERT_EQ(SpriteQuadBuild(Sprite({0, 0, 0}, kOrientPlaneXY), out_, 4, instance_), 4);
    // The pivot is (0, 0), so vertex 0 stays at the position and the factor shows directly as the
    // edge length: 3 where it applies and 1 where it does not.
    ExpectPositions({{{0, 0, 0}, {c.edge, 0, 0}, {0, c.edge, 0}, {c.edge, c.edge, 0}}});
  }
}

TEST_F(SpriteQuadTest, NormalsReplaceTheNextFrame) {
  Grid(4, 2, 8, kFlipbookOn | kFlipbookNextFrame);
  const float angle = 0.7f;
  const math::SinCos sc = math::SinCosValues(angle);
  const struct {
    const char* name;
    uint32_t normal_bits;
    V3 want;
  } cases[] = {
      {"the spin direction", kSpriteNormals | kSpriteNormalIsSpin, {sc.cos, sc.sin, 0}},
      {"the face normal of a flat quad at any spin", kSpriteNormals, {0, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The next-frame bit stays on together with the normals. Both want the same fields, uv2 and
    // extra, and the normal has to win.
    Src().flags = kFlipbookOn | kFlipbookNextFrame | c.normal_bits;
    const uint32_t slot = Sprite({1, 2, 3}, kOrientPlaneXY);
    At<BatchSlot>(slot).spin_angle = angle;
    ASSERT_EQ(SpriteQuadBuild(slot, out_, 4, instance_), 4);
    for (uint32_t k = 0; k < 4; ++k) {
      EXPECT_NEAR(Out(k).uv2[0], c.want[0], kTol);
      EXPECT_NEAR(Out(k).uv2[1], c.want[1], kTol);
      EXPECT_NEAR(Out(k).extra, c.want[2], kTol);
    }
  }
}

TEST_F(SpriteQuadTest, FlipbookCellsAndBlend) {
  const struct {
    const char* name;
    uint8_t cols, rows, frames;
    uint32_t flags;
    // Looping sources pick the frame from time and loop_time, the others from age. The last row
    // shows it: time 0.75 of a loop of 1 gives frame 3, while age 0.9 would give 3.6 and a blend.
    float loop_time, time, age;
    uint8_t start;
    // Cells run left to right, and row 0 is at the top of the v range. An age of 0.3 over 8 frames
    // gives 2.4: column 2 of 4 is u 0.5 to 0.75, row 0 of 2 is v 0.5 to 1, and the blend is 0.4.
    // An age of 0.6 gives 4.8, the first cell of row 1, with a blend of 0.8.
    FlipbookRect current, next;
    float blend;
  } cases[] = {
      {"off: the whole texture, whatever the other bits", 4, 2, 8, kFlipbookLooping | kFlipbookNextFrame, 2, 0.5f,
       0.3f, 1, {0, 1, 0, 1}, {0, 1, 0, 1}, 0.0f},
      {"lifetime 0.3 without the next frame", 4, 2, 8, kFlipbookOn, 0, 0.3f, 0.3f, 0,
       {0.5f, 0.75f, 0.5f, 1}, {0, 1, 0, 1}, 0.4f},
      {"lifetime 0.3: cell 2, next cell 3", 4, 2, 8, kFlipbookOn | kFlipbookNextFrame, 0, 0.3f, 0.3f, 0,
       {0.5f, 0.75f, 0.5f, 1}, {0.75f, 1, 0.5f, 1}, 0.4f},
      {"lifetime 0.6: row 1", 4, 2, 8, kFlipbookOn | kFlipbookNextFrame, 0, 0.6f, 0.6f, 0,
       {0, 0.25f, 0, 0.5f}, {0.25f, 0.5f, 0, 0.5f}, 0.8f},
      {"lifetime at 1: below the grid, the next frame held at the last", 4, 2, 8,
       kFlipbookOn | kFlipbookNextFrame, 0, 1, 1, 0, {0, 0.25f, -0.5f, 0}, {0.75f, 1, 0, 0.5f}, 0.0f},
      {"looping: T 2, start frame 1, t 2.5", 4, 2, 4, kFlipbookOn | kFlipbookLooping | kFlipbookNextFrame, 2, 2.5f,
       0.9f, 1, {0.5f, 0.75f, 0.5f, 1}, {0.75f, 1, 0.5f, 1}, 0.0f},
      {"looping: the next frame wraps to the first", 4, 2, 4, kFlipbookOn | kFlipbookLooping | kFlipbookNextFrame,
       1, 0.75f, 0.9f, 0, {0.75f, 1, 0.5f, 1}, {0, 0.25f, 0.5f, 1}, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Grid(c.cols, c.rows, c.frames, c.flags);
    Src().flip_loop_time = c.loop_time;
    // At age 1 the frame is 8, one past the last, so the current cell falls in row 2 at v −0.5 to
    // 0, while the next frame is clamped to 7. A looping source wraps instead: after frame 3 of 4
    // comes frame 0.
    const FlipbookFrames f = FlipbookStep(source_, c.time, c.start, c.age);
    const float got[9] = {f.current.u_min, f.current.u_max, f.current.v_min, f.current.v_max, f.next.u_min,
                          f.next.u_max,    f.next.v_min,    f.next.v_max,    f.blend};
    const float want[9] = {c.current.u_min, c.current.u_max, c.current.v_min, c.current.v_max, c.next.u_min,
                           c.next.u_max,    c.next.v_min,    c.next.v_max,    c.blend};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(got[i], want[i], kTol) << "value " << i;
  }
}

TEST_F(SpriteQuadTest, FlipbookRectanglesReachTheVertices) {
  Grid(4, 2, 8, kFlipbookOn | kFlipbookNextFrame);
  const uint32_t slot = Sprite({0, 0, 0});
  At<BatchSlot>(slot).time = 0.3f;  // age 0.3: cell 2, next cell 3
  ASSERT_EQ(SpriteQuadBuild(slot, out_, 4, instance_), 4);
  // Each row is u and v of the current cell, then u and v of the next. Vertices 0 and 1 take the
  // lower v edge, and 0 and 2 the left u edge.
  const float want[4][4] = {{0.5f, 0.5f, 0.75f, 0.5f}, {0.75f, 0.5f, 1, 0.5f}, {0.5f, 1, 0.75f, 1}, {0.75f, 1, 1, 1}};
  for (uint32_t k = 0; k < 4; ++k) {
    EXPECT_FLOAT_EQ(Out(k).uv[0], want[k][0]);
    EXPECT_FLOAT_EQ(Out(k).uv[1], want[k][1]);
    EXPECT_FLOAT_EQ(Out(k).uv2[0], want[k][2]);
    EXPECT_FLOAT_EQ(Out(k).uv2[1], want[k][3]);
    EXPECT_NEAR(Out(k).blend, 0.4f, kTol);
    EXPECT_FLOAT_EQ(Out(k).age, 0.3f);
  }
}

TEST_F(SpriteQuadTest, EmptyGridsSaturateInsteadOfFaulting) {
  // These calls have no expectations on their results; the loop passes if it gets to the end. Each
  // grid goes through the looping path, with a loop time of 0, and then through the lifetime path.
  for (const std::array<uint8_t, 3> grid : {std::array<uint8_t, 3>{0, 2, 8}, {4, 0, 8}, {4, 2, 0}, {0, 0, 0}}) {
    Grid(grid[0], grid[1], grid[2], kFlipbookOn | kFlipbookLooping | kFlipbookNextFrame);
    Src().flip_loop_time = 0.0f;
    FlipbookStep(source_, 0.5f, 3, 0.5f);  // no trap: the conversions saturate
    Src().flags = kFlipbookOn | kFlipbookNextFrame;
    FlipbookStep(source_, 0.5f, 3, 0.5f);
  }
  Grid(0, 2, 8, kFlipbookOn);
  const FlipbookCell past = FlipbookFrameCell(source_, 0.5f);
  // Age 0.5 of 8 frames is frame 4, and dividing by 0 columns gives infinity. Casting that to an
  // integer directly is undefined in C++, so the conversion has to clamp it to the largest value.
  EXPECT_EQ(past.row, 2147483647) << "4 / 0 saturates";
  EXPECT_EQ(past.column, 4);
  // Not a number goes to the smallest integer rather than the largest, so the two kinds of bad
  // division stay distinct.
  EXPECT_EQ(FlipbookFrameCell(source_, 0.0f).row, int32_t(0x80000000)) << "0 / 0 is NaN";
}

TEST_F(SpriteQuadTest, TheFastBuilderAgreesWithTheFullOneUnspunAndUnscaled) {
  // Row 2 is deliberately not of unit length, so a builder that normalised the camera axes would
  // disagree with one that used them as they are.
  math::Mat4f camera = {{{0.6f, 0.8f, 0.0f, 0.0f}, {0, 0, 1, 0}, {-0.8f, 0.6f, 0.25f, 0}, {3, 4, 5, 1}}};
  SetCamera(camera);
  Src().pivot[0] = 0.25f;
  Src().pivot[1] = 0.75f;
  Grid(4, 2, 8, kFlipbookOn | kFlipbookNextFrame);
  const uint32_t slot = Sprite({1.5f, -2.5f, 7.0f});
  At<BatchSlot>(slot).size[0] = 2.0f;
  At<BatchSlot>(slot).size[1] = 3.0f;
  At<BatchSlot>(slot).time = 0.45f;
  ASSERT_EQ(SpriteQuadBuild(slot, out_, 4, instance_), 4);
  const uint32_t fast = out_ + 224;
  // The draw flag selects the fast builder, so the first quad above came from the full one with
  // the same slot and camera.
  Src().draw_flags = kSpriteDrawFacing;
  At<BatchSlot>(slot).spin_rate = 90.0f;  // never read by the fast builder
  At<BatchSlot>(slot).step = kStep;
  ASSERT_EQ(SpriteQuadBuild(slot, fast, 4, instance_), 4);
  // Equality of bytes, not of nearby values: the two builders have to round alike, so reordering
  // the arithmetic in one of them can break this.
  EXPECT_EQ(std::memcmp(&Out(0), &Out(0, fast), 224), 0);
  EXPECT_EQ(float(At<BatchSlot>(slot).spin_angle), 0.0f) << "the fast builder does not spin";

  // Spun and with normals asked for, the fast builder still draws unrotated with the next frame.
  At<BatchSlot>(slot).spin_angle = 1.0f;
  Src().flags = kFlipbookOn | kFlipbookNextFrame | kSpriteNormals;
  ASSERT_EQ(SpriteQuadBuild(slot, out_ + 448, 4, instance_), 4);
  EXPECT_EQ(std::memcmp(&Out(0, fast), &Out(0, out_ + 448), 224), 0);
}

TEST_F(SpriteQuadTest, TheHoldFlagSendsFacingSourcesToTheFullBuilder) {
  Src().draw_flags = kSpriteDrawFacing;
  const uint32_t slot = Sprite({0, 0, 0});
  // The stored quarter turn tells the builders apart: the full one applies it and the fast one
  // ignores it.
  At<BatchSlot>(slot).spin_angle = 0.5f * math::kPi;
  At<BatchSlot>(slot).step = kStep;
  At<BatchSlot>(slot).spin_rate = 60.0f;
  ASSERT_EQ(SpriteQuadBuild(slot, out_, 4, instance_), 4);
  ExpectPositions({{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}}});  // fast: unrotated, identity camera
  *g_sprite_hold_flag = 1;
  ASSERT_EQ(SpriteQuadBuild(slot, out_, 4, instance_), 4);
  // Full builder at the stored quarter turn, not advanced: (1, 0) goes to (0, −1).
  ExpectPositions({{{0, 0, 0}, {0, 0, -1}, {1, 0, 0}, {1, 0, -1}}});
  // The rate and the step are both set, so an unheld full build would have moved the angle on.
  EXPECT_EQ(float(At<BatchSlot>(slot).spin_angle), 0.5f * math::kPi);
}

// The direction is normalised in place and two unit axes perpendicular to it are returned. For x
// the first axis equals d crossed with z, (0, −1, 0). That product vanishes when d is vertical, so
// z needs a result of its own.
TEST_F(SpriteQuadTest, BasisFromDirection) {
  const struct {
    V3 d, unit, a, b;
  } cases[] = {
      {{0, 0, 5}, {0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},
      {{2, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
  };
  for (const auto& c : cases) {
    math::Vec4f d = {c.d[0], c.d[1], c.d[2], 0}, a{}, b{};
    Vec3BasisFromDirection(&d, &a, &b);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(d[i], c.unit[i], kTol);
      EXPECT_NEAR(a[i], c.a[i], kTol);
      EXPECT_NEAR(b[i], c.b[i], kTol);
    }
  }
}

// Adds an instance of three slots of which 0 and 2 are live. The gap at slot 1 checks that the
// walk follows the live bits and not just the first live_count entries.
class BatchVerticesTest : public SpriteQuadTest {
 protected:
  void SetUp() override {
    SpriteQuadTest::SetUp();
    // A source without a render object is not drawn at all, so even the plain case needs one.
    Src().render_object = Zeroed(16);
    slots_ = Zeroed(3 * sizeof(BatchSlot));
    BatchInstance& in = At<BatchInstance>(instance_);
    in.slots = slots_;
    in.slot_count = 3;
    in.live_count = 2;
    in.live_bits = Zeroed(4);
    // The number of set bits has to agree with the live_count of 2 above.
    At<orvix::be<uint32_t>>(in.live_bits) = 0x5u;  // slots 0 and 2
    for (uint32_t i : {0u, 2u}) {
      const uint32_t one = Sprite({float(i), 0, 0});
      // Sprite makes each slot in its own block, while the instance expects one contiguous array,
      // so the finished slot is copied into its place.
      std::memcpy(&At<BatchSlot>(slots_ + i * sizeof(BatchSlot)), &At<BatchSlot>(one), sizeof(BatchSlot));
    }
  }
  uint32_t slots_ = 0;
};

TEST_F(BatchVerticesTest, OneQuadPerLiveSlotUntilTheBufferIsFull) {
  EXPECT_EQ(render::BatchInstanceBuildVertices(instance_, out_, 16), 8u);
  EXPECT_NEAR(Pos(4)[0], 2.0f, kTol) << "the third slot's quad follows the first's";
  EXPECT_EQ(*g_sprite_overflow_flag, 0u);
  // The first quad takes 4 of the 6 vertices and leaves 2, too few for the second. The quad
  // already written still counts in the result.
  EXPECT_EQ(render::BatchInstanceBuildVertices(instance_, out_, 6), 4u);
  EXPECT_EQ(*g_sprite_overflow_flag, 1u) << "the second quad did not fit";
  // Read as a signed number this capacity is −1, which the quad builder treats as no room. The
  // batch has to keep it from arriving there as a negative count.
  EXPECT_EQ(render::BatchInstanceBuildVertices(instance_, out_, 0xFFFFFFFFu), 8u);
}

TEST_F(BatchVerticesTest, HiddenOrIncompleteInstancesWriteNothing) {
  const struct {
    const char* name;
    // Each change breaks one condition on the shared source or instance, so every row relies on
    // the full restore at the end of the loop.
    std::function<void()> change;
  } cases[] = {
      {"no render object", [this] { Src().render_object = 0; }},
      {"no live slots", [this] { At<BatchInstance>(instance_).live_count = 0; }},
      {"no slot array", [this] { At<BatchInstance>(instance_).slots = 0; }},
      {"hidden source", [this] { Src().flags = 0x02000000; }},
      {"map filter and a source kept off the map",
       [this] {
         At<uint8_t>(0x828F1414) = 1;
         Src().draw_flags = 0x10;
       }},
      {"map filter and a render object kept off the map",
       [this] {
         At<uint8_t>(0x828F1414) = 1;
         At<orvix::be<uint32_t>>(Src().render_object + 4) = 0x1000;
       }},
  };
  // Kept aside because the first case sets the field to 0, and the restore needs the address both
  // to put it back and to clear the word inside the object.
  const uint32_t render_object = Src().render_object;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    EXPECT_EQ(render::BatchInstanceBuildVertices(instance_, out_, 16), 0u);
    At<uint8_t>(0x828F1414) = 0;
    Src().render_object = render_object;
    At<orvix::be<uint32_t>>(render_object + 4) = 0;
    Src().flags = 0;
    Src().draw_flags = 0;
    At<BatchInstance>(instance_).live_count = 2;
    At<BatchInstance>(instance_).slots = slots_;
  }
  Src().flags = 0x02000000;
  // The same flag that hid the source above is now overruled by the instance, so the hidden check
  // must look at both.
  At<BatchInstance>(instance_).keep_shown = 1;
  EXPECT_EQ(render::BatchInstanceBuildVertices(instance_, out_, 16), 8u) << "kept shown";
}

}  // namespace
}  // namespace tarn::scene::test
