// The frame scene's entries as the view pass gathers them: each kind in its object list, and the
// bounds of a frame whose seen entries carry no box.
#include <gtest/gtest.h>

#include <vector>

#include "game/render/object_lights.h"
#include "game/scene/occlusion_query_pass.h"
#include "game/scene/scene_frame.h"
#include "game/scene/scene_objects_pass.h"
#include "tests/support/scene_draw_device_fixture.h"
#include "tests/support/scene_frame_fixture.h"

namespace tarn::scene {
namespace {

using test::FrameScene;
using test::FrameSceneBuilder;

// Builds the shared frame scene on the draw fixture's renderer, so a test can compare the pass's
// object lists with the entry addresses kept in scene_.
class SceneFrameObjectsTest : public test::SceneDrawTest {
 protected:
  void SetUp() override {
    SceneDrawTest::SetUp();
    if (HasFatalFailure()) return;
    *render::g_renderer = renderer_;
    scene_ = FrameSceneBuilder::Build(renderer_);
    *render::g_lighting_off = 0;
  }
  void TearDown() override {
    *render::g_renderer = 0;
    *g_query_set = 0;
    SceneDrawTest::TearDown();
  }
  // Copies an object list's entry addresses in stored order, so the comparisons check order as
  // well as membership.
  std::vector<uint32_t> List(uint32_t k) {
    const core::ShortArray& a = Renderer().render_object_lists[k];
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < a.count; ++i) out.push_back(At<orvix::be<uint32_t>>(a.data + 4 * i));
    return out;
  }
  FrameScene scene_;
};

TEST_F(SceneFrameObjectsTest, TheViewPassSortsTheFrameSceneIntoItsLists) {
  SceneViewPass(renderer_, 0, kMainLoopSceneFlags);
  EXPECT_EQ(List(0), (std::vector<uint32_t>{scene_.rigid, scene_.translucent, scene_.special, scene_.marked,
                                            scene_.bucket5, scene_.bucket4, scene_.bucket3}));
  EXPECT_EQ(List(1), (std::vector<uint32_t>{scene_.skinned}));
  EXPECT_EQ(List(2), (std::vector<uint32_t>{scene_.faded}));
  EXPECT_TRUE(List(3).empty());
  EXPECT_EQ(List(4), (std::vector<uint32_t>{scene_.own_draw}));
  EXPECT_TRUE(List(6).empty()) << "the device record's mode word is 0";
  // The first three values are the minimum and the last three the maximum. They start inverted, at
  // kBoundsStart and -kBoundsStart, so that any box would narrow them. Finding them unchanged
  // shows that no entry added a box.
  for (uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(float(Renderer().scene_bounds[k]), kBoundsStart) << "seen entries without a box";
    EXPECT_EQ(float(Renderer().scene_bounds[3 + k]), -kBoundsStart);
  }
  // The view pass leaves the renderer marked as inside a frame; this call ends that state before
  // the fixture is torn down.
  SceneRenderEnd(renderer_);
}

}  // namespace
}  // namespace tarn::scene
