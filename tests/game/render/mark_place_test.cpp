// Marks laid at hits on fixture objects: clamped into box shapes, fitted inside or clipped across
// mesh triangles, queued for the clip pass on physics-driven bodies, and faded or dropped where
// similar marks pile up; the refusals place nothing.
#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "bridge/module.h"
#include "game/core/game_random.h"
#include "game/natives/shape_chain_natives.h"
#include "game/render/marks/mark_axes.h"
#include "game/render/marks/mark_clip_queue.h"
#include "game/render/marks/mark_overlaps.h"
#include "game/render/marks/mark_place.h"
#include "game/render/marks/mark_pool.h"
#include "tests/game/render/mark_place_fixture.h"
#include "tests/support/native_call.h"
#include "orvix/ppc/conventions.h"
#include "orvix/runtime/function_table.h"

namespace tarn::render::test {
namespace {

inline constexpr float kClipFoldAlpha = 21;  // (1 − cos 45°)² × 255, truncated

uint32_t SeedAfter(uint32_t seed, int draws) {
  for (int i = 0; i < draws; ++i) seed = core::GameRandomStep(seed);
  return seed;
}

TEST_F(MarkPlaceTest, PrimitiveHitsClampIntoABoxShapeOnly) {
  const uint32_t actor = NewActor({5, 0, 0});
  const uint32_t box = NewBoxShape(actor, {0.3f, 0.3f, 0.3f});
  const uint32_t mesh = NewMeshShape(actor, FoldedSheet());
  struct Case {
    const char* name;
    uint32_t kit_shape;
    uint8_t slot;
    std::vector<Vec3f> corners;  // in the shape's frame, or the object's without a handle
  } cases[] = {
      {"box: corners clamped, the one on the face kept",
       box, 0, {{-0.3f, -0.3f, 0.3f}, {0.3f, -0.3f, 0.3f}, {0.3f, 0.3f, 0.3f}, {-0.3f, 0.3f, 0.3f}}},
      {"mesh shape: left as built", mesh, 0, {{-1, -1, 0.3f}, {1, -1, 0.3f}, {1, 1, 0.3f}, {-1, 1, 0.3f}}},
      {"no shape slot: left as built, in the object's frame", box, 7, {{4, -1, 0.3f}, {6, -1, 0.3f}, {6, 1, 0.3f}, {4, 1, 0.3f}}},
  };
  const uint32_t cls = AddClass(2.0f);  // half size 1
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t owner = NewOwner();
    const uint32_t object = NewMarkedObject(owner);
    const std::vector<uint32_t> slots = SetBody(object, {c.kit_shape});
    const uint32_t serial = MarkPlace(manager_, NewHit(object, {.point = {5, 0, 0.3f}, .flags = 0x02, .slot = c.slot}), cls, 9);
    const int32_t node = At<RenderObject>(owner).shape_chain;
    ASSERT_GE(node, 0);
    EXPECT_EQ(serial, uint32_t(Node(node).serial));
    EXPECT_NE(serial, 0u);
    EXPECT_EQ(Node(node).tag, 9);
    EXPECT_EQ(Node(node).flags & core::MarkNodeFlags::kAttached, core::MarkNodeFlags::kAttached);
    EXPECT_EQ(uint32_t(Node(node).physics_handle), c.slot == 0 ? slots[0] : 0u);
    ExpectNear(Positions(QuadOf(node)), c.corners);
  }
}

TEST_F(MarkPlaceTest, AQuadWellInsideItsTriangleIsKeptWhole) {
  // The object's record holds only a position: identity axes at (10, 0, 0).
  const uint32_t owner = NewOwner(Translation({10, 0, 0}));
  const uint32_t object = NewMarkedObject(owner, Translation({10, 0, 0}), false);
  SetModel(object, {NewMeshShape(NewActor(), {{{-5, -5, 0}, {5, -5, 0}, {5, 5, 0}, {-5, 5, 0}}, {0, 1, 2, 0, 2, 3}})});
  const uint32_t serial = MarkPlace(manager_, NewHit(object, {.point = {11, -2, 0}}), AddClass(1.0f), 0);
  ASSERT_NE(serial, 0u);
  const int32_t node = At<RenderObject>(owner).shape_chain;
  EXPECT_EQ(Node(node).flags, 0);
  EXPECT_EQ(Mgr().clip_requests.count, 0);
  const core::ShapeBlock& quad = QuadOf(node);
  EXPECT_EQ(uint32_t(quad.kind), core::MarkQuadKind::kQuad);
  // Built at the local hit (1, −2, 0), then carried by the owner's matrix.
  ExpectNear(Positions(quad), {{10.5f, -2.5f, 0}, {11.5f, -2.5f, 0}, {11.5f, -1.5f, 0}, {10.5f, -1.5f, 0}});

  // Two draws for the axes, the third picks the atlas cell by bits 1 (u) and 0 (v).
  const uint32_t cell = uint32_t(float(SeedAfter(kSeed, 3)) * kMarkAtlasDrawFactor);
  const float a = (cell & 2) ? 0.5f : 0.0f, b = (cell & 1) ? 0.5f : 0.0f;
  const float uvs[4][2] = {{a + 0.5f, b}, {a + 0.5f, b + 0.5f}, {a, b + 0.5f}, {a, b}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(float(quad.vertices[i].u), uvs[i][0]) << i;
    EXPECT_EQ(float(quad.vertices[i].v), uvs[i][1]) << i;
    EXPECT_EQ(uint32_t(quad.vertices[i].colour), 0x00FF0000u) << i;
    // The world x and y axes, packed: 511 in the x field, then in the y field.
    EXPECT_EQ(uint32_t(quad.vertices[i].tangent) & 0x3FFFFFFF, 0x1FFu) << i;
    EXPECT_EQ(uint32_t(quad.vertices[i].bitangent) & 0x3FFFFFFF, 0x1FFu << 10) << i;
  }
  EXPECT_EQ(*core::kGameRandomSeed, SeedAfter(kSeed, 3));
}

// A script lays the same mark through its native (its integers in positions 1, 3 and 4, the floats
// between them not read); a hit whose object's records cannot be read, a hit that cannot be read
// and a missing manager lay none.
TEST_F(MarkPlaceTest, TheScriptsNativeLaysTheMarkAndRefusesWhatCannotBeRead) {
  // The native is called through the VM's path: the program's routines are registered.
  orvix::runtime::FunctionTable table;
  ASSERT_TRUE(table.Initialize(memory(), {orvix::ppc::kCodeBase, orvix::ppc::kCodeSize, orvix::ppc::kImageBase,
                                          orvix::ppc::kImageSize, nullptr, 0, nullptr}));
  tarnbrumo_RegisterFunctions(&table);
  const uint32_t owner = NewOwner(Translation({10, 0, 0}));
  const uint32_t object = NewMarkedObject(owner, Translation({10, 0, 0}), false);
  SetModel(object, {NewMeshShape(NewActor(), {{{-5, -5, 0}, {5, -5, 0}, {5, 5, 0}, {-5, 5, 0}}, {0, 1, 2, 0, 2, 3}})});
  const uint32_t cls = AddClass(1.0f);
  const auto place = [&](uint32_t hit) {
    return tarn::test::CallNative(TARN_GUEST_ADDRESS(NativeBuildChainShapeA), {7.0f, hit, 9.0f, cls, 0x105u});
  };
  const uint32_t serial = place(NewHit(object, {.point = {11, -2, 0}}));
  ASSERT_NE(serial, 0u);
  const int32_t node = At<RenderObject>(owner).shape_chain;
  EXPECT_EQ(uint32_t(Node(node).serial), serial);
  EXPECT_EQ(Node(node).tag, 5);
  ExpectNear(Positions(QuadOf(node)), {{10.5f, -2.5f, 0}, {11.5f, -2.5f, 0}, {11.5f, -1.5f, 0}, {10.5f, -1.5f, 0}});

  constexpr uint32_t kUnmapped = 0x60020000;
  ASSERT_FALSE(core::GuestReadable(kUnmapped, 4));
  const uint32_t live = Mgr().live_count;
  const uint32_t model = Object(object).owner;
  Object(object).owner = kUnmapped;
  EXPECT_EQ(place(NewHit(object, {.point = {11, -2, 0}})), 0u) << "a model that cannot be read";
  Object(object).owner = model;
  At<RenderObject>(owner).transform = kUnmapped;
  EXPECT_EQ(place(NewHit(object, {.point = {11, -2, 0}})), 0u) << "an owner matrix that cannot be read";
  EXPECT_EQ(place(kUnmapped), 0u);
  *core::g_shape_manager_instance = 0;
  EXPECT_EQ(place(NewHit(object, {.point = {11, -2, 0}})), 0u) << "no manager";
  *core::g_shape_manager_instance = manager_;
  EXPECT_EQ(Mgr().live_count, live);
}

// The quad at (1.6, 1.2) with half size 0.5 crosses the sheet's diagonal into the coplanar
// triangle 1 (walked, not clipped) and the fold at x = 2 (clipped, its alpha from the fold).
void ExpectClippedAtTheFold(const core::ShapeBlock& quad) {
  ExpectNear(
      {math::Load(quad.vertices[0].position), math::Load(quad.vertices[1].position),
       math::Load(quad.vertices[2].position), math::Load(quad.vertices[3].position)},
      {{1.1f, 0.7f, 0}, {2, 0.7f, 0}, {2, 1.7f, 0}, {1.1f, 1.7f, 0}});
  const auto alpha = [&](int i) { return (uint32_t(quad.vertices[i].colour) >> 16) & 0xFF; };
  EXPECT_EQ(alpha(0), 255u);
  EXPECT_EQ(alpha(1), kClipFoldAlpha);
  EXPECT_EQ(alpha(2), kClipFoldAlpha);
  EXPECT_EQ(alpha(3), 255u);
  // The clipped vertices' texture coordinates moved with them, 0.9 of the way.
  EXPECT_NEAR(float(quad.vertices[1].v), float(quad.vertices[0].v) + 0.45f, 1e-6f);
  EXPECT_NEAR(float(quad.vertices[2].v), float(quad.vertices[3].v) + 0.45f, 1e-6f);
}

TEST_F(MarkPlaceTest, AQuadCrossingEdgesIsClippedAcrossNeighboursAndFolds) {
  const uint32_t owner = NewOwner();
  const uint32_t object = NewMarkedObject(owner);
  SetModel(object, {NewMeshShape(NewActor(), FoldedSheet())});
  ASSERT_NE(MarkPlace(manager_, NewHit(object, {.point = {1.6f, 1.2f, 0}}), AddClass(1.0f), 0), 0u);
  EXPECT_EQ(Mgr().clip_requests.count, 0);
  ExpectClippedAtTheFold(QuadOf(At<RenderObject>(owner).shape_chain));
}

TEST_F(MarkPlaceTest, APhysicsDrivenBodyQueuesOneRequestThatTheClipPassServes) {
  const uint32_t owner = NewOwner();
  const uint32_t object = NewMarkedObject(owner);
  const uint32_t sheet = NewMeshShape(NewActor({5, 0, 0}), FoldedSheet());
  SetModel(object, {sheet});
  const std::vector<uint32_t> slots = SetBody(object, {sheet});
  ASSERT_NE(MarkPlace(manager_, NewHit(object, {.point = {6.6f, 1.2f, 0}}), AddClass(1.0f), 0), 0u);
  const int32_t node = At<RenderObject>(owner).shape_chain;
  EXPECT_EQ(uint32_t(Node(node).physics_handle), slots[0]);

  ASSERT_EQ(Mgr().clip_requests.count, 1);
  const MarkClipRequest& r = At<MarkClipRequest>(Mgr().clip_requests.data);
  EXPECT_EQ(uint32_t(r.object), object);
  EXPECT_EQ(uint32_t(r.node), uint32_t(node));
  EXPECT_EQ(uint32_t(r.triangle), 0u);
  EXPECT_EQ(r.corner_mask, 0xE);  // vertices 1 and 2 past the fold, 3 past the diagonal
  // Not clipped yet: the quad waits in the shape's frame.
  ExpectNear(Positions(QuadOf(node)), {{1.1f, 0.7f, 0}, {2.1f, 0.7f, 0}, {2.1f, 1.7f, 0}, {1.1f, 1.7f, 0}});

  MarkClipQueueRun(0);
  EXPECT_EQ(Mgr().clip_requests.count, 0);
  ExpectClippedAtTheFold(QuadOf(node));
}

TEST_F(MarkPlaceTest, SimilarMarksFadeTheNewOneAndTheSeventhIsDroppedWithItsRequest) {
  const uint32_t owner = NewOwner();
  const uint32_t object = NewMarkedObject(owner);
  const uint32_t sheet = NewMeshShape(NewActor(), FoldedSheet());
  SetModel(object, {sheet});
  SetBody(object, {sheet});
  const uint32_t cls = AddClass(1.0f);
  for (uint32_t k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    // k older marks take k fade steps off the new one's base alpha (216, 178, 140, 101, 63).
    const uint32_t alpha = k == 0 ? 255 : uint32_t(kMarkBrightnessScale * (1.0f - float(k) * kMarkOverlapFadeStep));
    ASSERT_NE(MarkPlace(manager_, NewHit(object, {.point = {1.6f, 1.2f, 0}}), cls, 0), 0u);
    EXPECT_EQ(Mgr().clip_requests.count, k + 1);
    const core::ShapeBlock& quad = QuadOf(At<RenderObject>(owner).shape_chain);
    for (const core::MarkVertex& v : quad.vertices) EXPECT_EQ(BaseAlpha(v), alpha);
  }
  const uint32_t head = uint32_t(At<RenderObject>(owner).shape_chain);
  EXPECT_EQ(MarkPlace(manager_, NewHit(object, {.point = {1.6f, 1.2f, 0}}), cls, 0), 0u);
  EXPECT_EQ(Mgr().clip_requests.count, 6);
  EXPECT_EQ(uint32_t(Mgr().live_count), 6u);
  EXPECT_EQ(uint32_t(At<RenderObject>(owner).shape_chain), head);
  // Another class is not similar.
  EXPECT_NE(MarkPlace(manager_, NewHit(object, {.point = {1.6f, 1.2f, 0}}), AddClass(1.0f), 0), 0u);
}

TEST_F(MarkPlaceTest, RefusedHitsPlaceNothing) {
  struct Case {
    const char* name;
    uint8_t flags8 = 0;
    bool takes_marks = true;
    uint32_t class_index = 0;
    float decay_rate = 0;
    uint8_t visibility = 255;
    uint8_t part = 0;
    bool collision = true;
    uint32_t triangle = 0;
  } cases[] = {
      {.name = "leaving the world (0x08)", .flags8 = 0x08},
      {.name = "leaving the world (0x10)", .flags8 = 0x10},
      {.name = "takes no marks", .takes_marks = false},
      {.name = "class past the table", .class_index = 5},
      {.name = "hidden owner while marks decay fast", .decay_rate = kMarkDecayRefusal, .visibility = 251},
      {.name = "part past the model's list", .part = 1},
      {.name = "part without a collision record", .collision = false},
      {.name = "triangle past the mesh", .triangle = 4},
  };
  AddClass(1.0f);
  const uint32_t sheet = NewMeshShape(NewActor(), FoldedSheet());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t owner = NewOwner(math::kIdentity, c.visibility);
    const uint32_t object = NewMarkedObject(owner);
    SetModel(object, {c.collision ? sheet : 0u});
    Object(object).flags8 = c.flags8;
    if (!c.takes_marks) Object(object).type = Object(object).type & ~objects::ObjectTypeBits::kRenderObject;
    Mgr().decay_rate = c.decay_rate;
    const uint32_t quads_free = uint32_t(Mgr().free_blocks);
    EXPECT_EQ(MarkPlace(manager_, NewHit(object, {.point = {1, 0.5f, 0}, .triangle = c.triangle, .part = c.part}),
                        c.class_index, 0),
              0u);
    EXPECT_EQ(uint32_t(Mgr().live_count), 0u);
    EXPECT_EQ(int32_t(At<RenderObject>(owner).shape_chain), kNoShapeChain);
    EXPECT_EQ(uint32_t(Mgr().free_blocks), quads_free);
  }
  // The same hit on a shown owner is placed.
  const uint32_t owner = NewOwner(math::kIdentity, kMarkOwnerShownLevel);
  const uint32_t object = NewMarkedObject(owner);
  SetModel(object, {sheet});
  EXPECT_NE(MarkPlace(manager_, NewHit(object, {.point = {1, 0.5f, 0}}), 0, 0), 0u);
}

TEST_F(MarkPlaceTest, AFrameModeBatchGivesEachMarkItsOwnFrameAndBrightness) {
  // The shift counts modulo 64, and 32 to 63 shift everything out.
  struct Case {
    uint8_t shift;
    bool by_three;  // else by 31 or more: nothing of X stays for a brightness below 256
  } cases[] = {{3, true}, {31, false}, {32, false}, {35, false}, {63, false}, {64 + 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.shift));
    const uint32_t cls = AddClass(1.0f);
    Class(cls).frame_mode = 1;
    Class(cls).brightness_shift = c.shift;
    const uint32_t owner = NewOwner();
    const uint32_t object = NewMarkedObject(owner);
    SetModel(object, {NewMeshShape(NewActor(), {{{-5, -5, 0}, {5, -5, 0}, {5, 5, 0}}, {0, 1, 2}})});
    *core::kGameRandomSeed = kSeed;
    ASSERT_NE(MarkPlace(manager_, NewHit(object, {.point = {1, -2, 0}}), cls, 0), 0u);
    EXPECT_EQ(*core::kGameRandomSeed, SeedAfter(kSeed, 4));  // axes, brightness, atlas
    const core::ShapeBlock& quad = QuadOf(At<RenderObject>(owner).shape_chain);
    // Brightness 255 − r with r = a draw of [0, 0.25): X is 254 or 255.
    const float r = float(SeedAfter(kSeed, 3)) * kGameRandomDrawFactor * kMarkBrightnessSpread;
    const uint32_t x = uint32_t(kMarkBrightnessScale - r);
    const uint32_t shifted = c.by_three ? x >> 3 : 0;
    EXPECT_EQ(uint32_t(quad.vertices[0].colour), 0x00FF0000u | ((shifted + 32) << 8) | x);
    // The mark's own frame: (−V, U) = (−y, x) for a normal along z.
    EXPECT_EQ(uint32_t(quad.vertices[0].tangent) & 0x3FFFFFFF, (uint32_t(-511) & 0x3FF) << 10);
    EXPECT_EQ(uint32_t(quad.vertices[0].bitangent) & 0x3FFFFFFF, 0x1FFu);
  }
}

TEST_F(MarkPlaceTest, AFullPoolEvictsOneMarkEvenForARefusedObject) {
  const uint32_t cls = AddClass(1.0f);
  const uint32_t hidden = NewOwner(math::kIdentity, 200);
  for (uint32_t i = 0; i < kMarkLiveLimit; ++i) ASSERT_GE(core::ShapeNodeCreate(manager_, hidden, cls, 1, 0), 0);
  const uint32_t object = NewMarkedObject(NewOwner());
  Object(object).type = Object(object).type & ~objects::ObjectTypeBits::kRenderObject;
  EXPECT_EQ(MarkPlace(manager_, NewHit(object, {.point = {1, 0.5f, 0}}), cls, 0), 0u);
  EXPECT_EQ(uint32_t(Mgr().live_count), kMarkLiveLimit - 1);
  EXPECT_EQ(uint32_t(Node(0).object), 0u);  // the lowest mark of an owner that is not drawn
}

}  // namespace
}  // namespace tarn::render::test
