// Node fades and the node and bounds resolvers, through the object's pointers and through the
// render frame arena.
#include "game/app/render_node.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "game/app/render_records.h"
#include "game/objects/object_snapshot.h"
#include "game/render/render_frame_arena.h"
#include "game/render/render_object.h"
#include "tests/game/app/world_test_support.h"
#include "tests/support/frame_arena_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::app {
namespace {

// Checks how a node's fade level is set and stepped, and how an object's render node and bounds
// are found. The fade tests write a zeroed render object directly, call one function and read back
// the scale and the product of base alpha and scale. The resolver tests pass 0 to get the object's
// own pointers and 1 to go through its arena handle. One builds that handle by hand, the other
// takes it from a real snapshot write, which must come before any resolve.
class RenderNodeTest : public test::WorldTest {};

TEST_F(RenderNodeTest, FadeLevelsAndTheEffectiveAlpha) {
  const uint32_t node = NewZeroed(sizeof(render::RenderObject));
  render::RenderObject& n = At<render::RenderObject>(node);
  struct Case {
    float level;
    uint8_t fade;
  } cases[] = {
      {kFadeFull, 255},
      {7.0f, 255},
      {kFadeZero, 0},
      {-1.0f, 0},
      {0.5f, 128},                                        // 127.5 + 0.5
      {0.2f, 51},
      {1e-6f, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},      // falls through to the scaling
  };
  for (const Case& c : cases) {
    // Each case starts from values that no expected result equals: 17 is not in the fade column
    // and 1 is not a multiple of 200, so a call that wrote nothing would fail. The largest product
    // is 200 * 255 = 51000.
    n.weight = 200;
    n.weight_scale = 17;
    n.weight_product = 1;
    RenderNodeFadeSet(node, c.level);
    EXPECT_EQ(n.weight_scale, c.fade) << c.level;
    EXPECT_EQ(n.weight_product, 200 * c.fade) << c.level;
    EXPECT_EQ(n.weight, 200) << "the base alpha is kept";
  }
}

TEST_F(RenderNodeTest, ResolversUseThePointersOrTheArenaBlock) {
  const uint32_t object = NewObject({0, 0, 0});
  objects::GameObject& o = At<objects::GameObject>(object);
  // The two addresses are only compared, so they need not point at real records.
  o.render = 0x1230;
  o.bounds = 0x4560;
  EXPECT_EQ(ObjectNodeResolve(object, 0), 0x1230u);
  EXPECT_EQ(ObjectBoundsResolve(object, 0), 0x4560u);

  const uint32_t arena = NewZeroed(sizeof(render::RenderFrameArena));
  *render::g_render_frame_arena = arena;
  render::RenderFrameArena& a = At<render::RenderFrameArena>(arena);
  a.page = 0x50000000;
  a.generation = 0x00300000;
  // The handle joins a tag, which must match the arena's generation, with an offset from its page:
  // 0x50000000 + 0x2340 gives the block at 0x50002340.
  o.arena_handle = 0x00300000 | 0x2340;
  orvix::test::LogCapture log;
  EXPECT_EQ(ObjectNodeResolve(object, 1), 0x50002340u + kArenaBlockNodeOffset);
  EXPECT_EQ(ObjectBoundsResolve(object, 1), 0x50002340u + kArenaBlockBoundsOffset);
  EXPECT_EQ(log.Count("stale"), 0u);
  // Same offset, but the tag 0x002 differs from the generation's 0x003, so the resolver returns 0
  // and logs once.
  o.arena_handle = 0x00200000 | 0x2340;
  EXPECT_EQ(ObjectNodeResolve(object, 1), 0u) << "a stale tag names nothing";
  EXPECT_EQ(log.Count("stale"), 1u);

  *render::g_render_frame_arena = 0;
  EXPECT_EQ(ObjectNodeResolve(object, 1), 0u) << "no arena";
}

// Through its arena reference an object's render node and bounds are the ones its snapshot packet
// carries: the copy of its render object, whose transform names the packet's matrix, and the box.
class RenderNodeSnapshotTest : public tarn::test::FrameArenaTest {};

TEST_F(RenderNodeSnapshotTest, TheArenaReferenceNamesTheSnapshotsNodeAndBox) {
  using Bits = objects::ObjectTypeBits;
  const uint32_t object = NewZeroed(sizeof(objects::GameObject));
  objects::GameObject& o = Object(object);
  o.type = Bits::kPlaced | Bits::kFullTransform | Bits::kBoundsBox | Bits::kRenderObject;
  o.transform = NewZeroed(sizeof(math::Matrix44));
  // Sixteen different values, 1 to 16, so the byte comparison below also catches swapped rows or
  // columns.
  for (uint32_t i = 0; i < 16; ++i) Matrix(object).m[i / 4][i % 4] = float(i + 1);
  const math::Aabb box{{-1.0f, -2.0f, -3.0f}, {4.0f, 5.0f, 6.0f}};
  SetBounds(object).world = box;
  o.render = NewZeroed(sizeof(render::RenderObject));
  At<render::RenderObject>(o.render).held_byte = 0x5A;

  o.arena_handle = objects::ObjectSnapshotWrite(arena_, object);
  ASSERT_NE(uint32_t(o.arena_handle), 0u);
  const uint32_t node = ObjectNodeResolve(object, 1);
  EXPECT_EQ(node, ObjectRenderRecordGet(object));
  const render::RenderObject& copy = At<render::RenderObject>(node);
  EXPECT_EQ(copy.held_byte, 0x5A);
  // Asserted, not just expected, because the next line dereferences this address.
  ASSERT_NE(uint32_t(copy.transform), 0u);
  EXPECT_EQ(std::memcmp(&At<math::Matrix44>(copy.transform), &Matrix(object), sizeof(math::Matrix44)), 0);
  const uint32_t bounds = ObjectBoundsResolve(object, 1);
  EXPECT_EQ(bounds, uint32_t(copy.bounds));
  EXPECT_EQ(std::memcmp(&At<math::Aabb>(bounds), &box, sizeof(math::Aabb)), 0);
}

TEST_F(RenderNodeTest, FadeStepsTowardsShownOrHiddenAndStopAtTheEnds) {
  const uint32_t node = NewZeroed(sizeof(render::RenderObject));
  render::RenderObject& n = At<render::RenderObject>(node);
  struct Case {
    const char* name;
    bool culled;
    uint8_t fade;
    float step;
    uint8_t fade_after;
    uint16_t product_after;  // base alpha 2; 77 is the product left as it was
  } cases[] = {
      {"out at the end", true, 0, 0.5f, 0, 77},
      {"out past zero", true, 128, 1.0f, 0, 0},
      {"out by half", true, 255, 0.5f, 128, 256},
      {"in at the end", false, 255, 0.5f, 255, 77},
      {"in by half", false, 0, 0.5f, 128, 256},
      {"in past one", false, 200, 1.0f, 255, 510},
  };
  for (const Case& c : cases) {
    n.flags = c.culled ? render::RenderObjectFlags::kCulled : 0;
    n.weight = 2;
    n.weight_scale = c.fade;
    // With a base alpha of 2 every computed product is even, so 77 can only survive if the step
    // left the product alone. Halfway out from 255 is 127.5, rounded to 128, and the product is
    // 256.
    n.weight_product = 77;
    ElementFadeStep(node, c.step);
    EXPECT_EQ(n.weight_scale, c.fade_after) << c.name;
    EXPECT_EQ(n.weight_product, c.product_after) << c.name;
  }
  // The last case left the node shown at full fade, so this also shows that the countdown runs
  // when the fade has nowhere to go, and that it stays at 0 instead of wrapping.
  n.fade_countdown = 2;
  for (const uint8_t expected : {1, 0, 0}) {
    ElementFadeStep(node, 0.1f);
    EXPECT_EQ(n.fade_countdown, expected);
  }
}

}  // namespace
}  // namespace tarn::app
