// Node fades and the node and bounds resolvers, through the object's pointers and through the
// render frame arena.
#include "game/app/render_node.h"

#include <gtest/gtest.h>

#include <limits>

#include "game/characters/render_frame_arena.h"
#include "game/render/render_object.h"
#include "tests/game/app/world_test_support.h"
#include "tests/support/log_capture.h"

namespace tarn::app {
namespace {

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
    n.level = 200;
    n.level_base = 17;
    n.level_product = 1;
    RenderNodeFadeSet(node, c.level);
    EXPECT_EQ(n.level_base, c.fade) << c.level;
    EXPECT_EQ(n.level_product, 200 * c.fade) << c.level;
    EXPECT_EQ(n.level, 200) << "the base alpha is kept";
  }
}

TEST_F(RenderNodeTest, ResolversUseThePointersOrTheArenaBlock) {
  const uint32_t object = NewObject({0, 0, 0});
  objects::GameObject& o = At<objects::GameObject>(object);
  o.render = 0x1230;
  o.bounds = 0x4560;
  EXPECT_EQ(ObjectNodeResolve(object, 0), 0x1230u);
  EXPECT_EQ(ObjectBoundsResolve(object, 0), 0x4560u);

  const uint32_t arena = NewZeroed(sizeof(characters::RenderFrameArena));
  *characters::g_render_frame_arena = arena;
  characters::RenderFrameArena& a = At<characters::RenderFrameArena>(arena);
  a.page = 0x50000000;
  a.generation = 0x00300000;
  o.arena_handle = 0x00300000 | 0x2340;
  orvix::test::LogCapture log;
  EXPECT_EQ(ObjectNodeResolve(object, 1), 0x50002340u + kArenaBlockNodeOffset);
  EXPECT_EQ(ObjectBoundsResolve(object, 1), 0x50002340u + kArenaBlockBoundsOffset);
  EXPECT_EQ(log.Count("stale"), 0u);
  o.arena_handle = 0x00200000 | 0x2340;
  EXPECT_EQ(ObjectNodeResolve(object, 1), 0x50002340u + kArenaBlockNodeOffset) << "a stale tag still resolves";
  EXPECT_EQ(log.Count("stale"), 1u);

  *characters::g_render_frame_arena = 0;
  EXPECT_EQ(ObjectNodeResolve(object, 1), 0u) << "no arena";
}

}  // namespace
}  // namespace tarn::app
