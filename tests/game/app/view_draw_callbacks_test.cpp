// The secondary views' draw callbacks, the video feeds and the map panel messages.
#include "game/app/view_draw_callbacks.h"

#include <algorithm>
#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/render/frame_hooks.h"
#include "game/render/map_render.h"
#include "game/render/render_layer_table.h"
#include "game/render/resources/texture.h"
#include "tests/game/app/hud_test_support.h"

namespace tarn::app {
namespace {

// Gives the tests a cleared global draw state, a table of six layers with a texture record each,
// and one panel view. The steps that the callbacks log land in calls_, which the tests compare in
// order.
class ViewDrawCallbacksTest : public test::HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    *g_view_draw_state = ViewDrawState{};
    // Six layers that bind their own targets.
    table_ = NewZeroed(sizeof(render::RenderLayerTable));
    render::RenderLayerTable& t = At<render::RenderLayerTable>(table_);
    // The table's data is an array of 4-byte big-endian guest addresses, so layer i is found at
    // data + 4 * i. Count equals capacity, which makes the indexes 0 to 5 valid.
    t.layers.data = NewZeroed(kLayers * 4);
    t.layers.capacity = t.layers.count = kLayers;
    for (uint32_t i = 0; i < kLayers; ++i) {
      layers_[i] = NewZeroed(sizeof(render::TextureRecord));
      At<render::TextureRecord>(layers_[i]).cube = 1;
      At<orvix::be<uint32_t>>(t.layers.data + 4 * i) = layers_[i];
    }
    *render::g_layer_table = table_;
    view_ = NewPanel();
    // A recognisable colour that a layer draw is expected to copy into the renderer's scene_word.
    w().lighting.colour = 0xC0C0;
  }
  // The feed callback hands the last two arguments to RenderScene in the opposite order:
  // render_arg becomes the second logged word and render_flags the third. A record made with 0x11
  // and 6 is logged as {renderer_, 6, 0x11}.
  uint32_t Record(uint32_t callback, uint32_t flags, uint32_t render_flags = 0, uint32_t render_arg = 0) {
    return Add(callback, view_, flags, render_flags, render_arg);
  }
  static constexpr uint8_t kLayers = 6;
  uint32_t view_ = 0;
  uint32_t table_ = 0;
  uint32_t layers_[kLayers] = {};
};

// A list argument of 0 selects the owner's own list, while a non-zero one names the array to
// append to. The second call must therefore leave List() at one entry. The draw flags travel in
// word_a, and the other two words stay 0.
TEST_F(ViewDrawCallbacksTest, RegisterAppendsToTheOwnersListOrTheOneGiven) {
  ASSERT_TRUE(ViewDrawCallbackRegister(world_, view_, 3, 0));
  const uint32_t other = NewZeroed(sizeof(core::ShortArray));
  ASSERT_TRUE(ViewDrawCallbackRegister(world_, 0x40, 1, other));
  ASSERT_EQ(List().count, 1);
  const HudPassEntry& e = EntryAt(0);
  EXPECT_EQ(e.callback, TARN_GUEST_ADDRESS(ViewDrawCallback));
  EXPECT_EQ(e.panel, view_);
  EXPECT_EQ(e.word_a, 3u);
  EXPECT_EQ(e.word_b, 0u);
  EXPECT_EQ(e.word_c, 0u);
  EXPECT_EQ(At<core::ShortArray>(other).count, 1);
}

TEST_F(ViewDrawCallbacksTest, AViewIsDrawnInItsLayer) {
  View(view_).layers[0] = 2;
  g_view_draw_state->layer_select = 1;
  // Flags 3 has bit 1 set, and that bit decides the draw even with bit 2 beside it: 3 & 1 = 1 is
  // the last word of ViewSceneDraw, and RenderScene gets the alternate flags.
  const uint32_t record = Record(TARN_GUEST_ADDRESS(ViewDrawCallback), 3);
  // Going through the guest address also checks that the callback is registered there with the
  // right signature; other tests call the function directly.
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(ViewDrawCallback), world_, record, 1u), 1u);
  // The layer's target is set up before the draw and resolved once the layer ends.
  EXPECT_EQ(calls_, (std::vector<core::StepOrderEntry>{{"RenderLayerBegin", {table_, 2, 0}},
                                                      {"SetupRenderTarget", {layers_[2], 1, 0}},
                                                      {"ViewSceneDraw", {renderer_, view_, 1}},
                                                      {"RenderScene", {renderer_, 0, render::kViewSceneFlagsAlternate}},
                                                      {"RenderLayerEnd", {table_, 0, 0}},
                                                      {"RenderTextureResolve", {layers_[2], 1, 0}}}));
  EXPECT_EQ(At<render::RenderLayerTable>(table_).active.count, 0) << "begun and ended";
  EXPECT_EQ(R().scene_word, 0xC0C0u);
  // layer_select was 1 before the call, so the 0 shows that the callback consumed it.
  EXPECT_EQ(g_view_draw_state->layer_select, 0);
  EXPECT_EQ(g_view_draw_state->draw_flag, 0);
}

// The view's rectangle and camera become the renderer's; its scene is drawn under them (with the
// scene passes unless the draw is the alternate one), and the renderer's camera view is put back.
TEST_F(ViewDrawCallbacksTest, TheViewsSceneIsDrawnUnderItsOwnCamera) {
  View(view_).width = 320;
  View(view_).height = 180;
  const uint32_t camera = NewZeroed(sizeof(render::ViewRenderRecord));
  render::ViewRenderRecord& c = At<render::ViewRenderRecord>(camera);
  c.param_a = 1.0f, c.param_b = 1.0f, c.param_c = 100.0f;
  View(view_).render_record = camera;
  // These three values are markers for the restore check. The view's own aspect is 320 / 180,
  // about 1.78, so a renderer left on the view's camera could not still read 2.5.
  R().projection_mode = 3;
  R().view_matrix.m[3][1] = 42.0f;
  R().aspect = 2.5f;
  // Flags 2 gives the normal draw and flags 1 the alternate one. The second pass starts from what
  // the first left behind, so a camera view that was not put back would also show there.
  for (const uint32_t flags : {2u, 1u}) {
    SCOPED_TRACE(flags);
    calls_.clear();
    const uint32_t record = Record(TARN_GUEST_ADDRESS(ViewDrawCallback), flags);
    EXPECT_EQ(ViewDrawCallback(world_, record, 1), 1u);
    const uint32_t scene_flags = (flags & 1) != 0 ? render::kViewSceneFlagsAlternate : render::kViewSceneFlags;
    EXPECT_EQ(calls_, (std::vector<core::StepOrderEntry>{{"ViewSceneDraw", {renderer_, view_, flags & 1}},
                                                        {"RenderScene", {renderer_, 0, scene_flags}}}));
    EXPECT_EQ(R().camera_aux, view_) << "the view's rectangle is the current one";
    EXPECT_EQ(R().camera, camera);
    EXPECT_EQ(uint32_t(R().pixel_rect.width), 320u);
    // The restore is partial: camera_aux, camera and pixel_rect stay on the view just drawn, while
    // the projection mode, view matrix and aspect return to their earlier values.
    EXPECT_EQ(uint32_t(R().projection_mode), 3u) << "the renderer's camera view as it was";
    EXPECT_EQ(float(R().view_matrix.m[3][1]), 42.0f);
    EXPECT_EQ(float(R().aspect), 2.5f);
  }
  EXPECT_EQ(render::kViewSceneFlagsAlternate, render::kViewSceneFlags & ~0x10u) << "only the scene passes differ";
}

TEST_F(ViewDrawCallbacksTest, WhatDrawsNothing) {
  struct Case {
    const char* name;
    uint32_t enabled, view, flags;
    uint16_t width, height;
  };
  // Enabled is judged by the low byte, so 0x100 counts as off although the word is not zero. The
  // remaining cases are enabled and lack one thing each: a view, draw flags, a width or a height.
  const Case cases[] = {
      {"not enabled", 0x100, 1, 1, 100, 50}, {"no view", 1, 0, 1, 100, 50},      {"no draw flags", 1, 1, 0, 100, 50},
      {"zero width", 1, 1, 1, 0, 50},        {"zero height", 1, 1, 1, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A real layer is set so that entering it before the checks have passed would leave a step in
    // calls_.
    View(view_).layers[0] = 2;
    View(view_).width = c.width;
    View(view_).height = c.height;
    const uint32_t record = Add(TARN_GUEST_ADDRESS(ViewDrawCallback), c.view != 0 ? view_ : 0, c.flags);
    EXPECT_EQ(ViewDrawCallback(world_, record, c.enabled), 0u);
    EXPECT_TRUE(calls_.empty()) << "no layer is entered";
  }
}

// A period of 3 draws on frames divisible by 3, so 0, 3 and 6 out of the eight tried. A skipped
// frame still answers 1; the answer tells whether the callback was enabled, not whether it drew.
TEST_F(ViewDrawCallbacksTest, AFeedOfPeriodThreeDrawsEveryThirdFrame) {
  View(view_).feed_period = 3;
  View(view_).feed_kind = 1;
  View(view_).layers[0] = 4;
  View(view_).layers[1] = 5;
  // Starts away from 0 so that the check at the end proves that drawing resets the counter.
  View(view_).feed_counters[0] = 9;
  const uint32_t record = Record(TARN_GUEST_ADDRESS(ViewFeedDrawCallback), 0, 0x11, 6);
  std::vector<uint32_t> drawn;
  for (uint32_t frame = 0; frame < 8; ++frame) {
    SetFrame(frame);
    calls_.clear();
    EXPECT_EQ(ViewFeedDrawCallback(world_, record, 1), 1u) << frame;
    if (!calls_.empty()) drawn.push_back(frame);
  }
  EXPECT_EQ(drawn, (std::vector<uint32_t>{0, 3, 6}));
  // The log was cleared for frame 7, the last one tried, which is not a multiple of 3.
  EXPECT_EQ(calls_.size(), 0u);
  SetFrame(9);
  EXPECT_EQ(ViewFeedDrawCallback(world_, record, 1), 1u);
  // The test begins no layer itself, so the layer end is logged with no resolve after it. The next
  // test begins layer 5 first and does get one.
  EXPECT_EQ(calls_, (std::vector<core::StepOrderEntry>{{"RenderScene", {renderer_, 6, 0x11}},
                                                      {"RenderLayerEnd", {table_, 0, 0}}}));
  EXPECT_EQ(View(view_).feed_counters[0], 0);
  EXPECT_EQ(g_view_draw_state->feed_in_progress, 0);
  EXPECT_EQ(ViewFeedDrawCallback(world_, record, 0), 0u) << "not enabled";
}

TEST_F(ViewDrawCallbacksTest, FeedFlagsLayersAndTheMapRefresh) {
  // A period of 0 must not be used as a divisor. Taken as 1, it makes frame 7 a drawing frame.
  View(view_).feed_period = 0;  // taken as 1
  View(view_).layers[0] = render::kNoLayer;
  View(view_).layers[1] = 5;
  // The flags 0x30 hold the bit that is dropped while draw_flag is set: 0x30 & ~0x10 = 0x20, the
  // word RenderScene is expected to get.
  const uint32_t record = Record(TARN_GUEST_ADDRESS(ViewFeedDrawCallback), 0, 0x30, 0);
  SetFrame(7);
  g_view_draw_state->draw_flag = 1;
  g_view_draw_state->layer_select = 1;
  w().cell_refresh = 1;
  // A channel other than kMainViewChannel lets the feed clear cell_refresh. The end of the test
  // switches to the main channel and expects the request to stay pending.
  R().query_channel = 3;
  ASSERT_EQ(render::RenderLayerBegin(0, 5), 1u) << "the feed's layer, begun before its draw";
  // Drops the steps logged by beginning the layer, so that calls_[0] is the feed's own first step.
  calls_.clear();
  EXPECT_EQ(ViewFeedDrawCallback(world_, record, 1), 1u);
  EXPECT_EQ(calls_[0], (core::StepOrderEntry{"RenderScene", {renderer_, 0, 0x20}})) << "0x10 dropped while drawing";
  ASSERT_GE(calls_.size(), 2u);
  EXPECT_EQ(calls_[calls_.size() - 2], (core::StepOrderEntry{"RenderLayerEnd", {table_, 0, 0}})) << "the second layer";
  EXPECT_EQ(calls_.back(), (core::StepOrderEntry{"RenderTextureResolve", {layers_[5], 1, 0}})) << "its target resolved";
  EXPECT_EQ(At<render::RenderLayerTable>(table_).active.count, 0) << "ended";
  EXPECT_EQ(w().cell_refresh, 0) << "the map tree refreshed";
  w().cell_refresh = 1;
  R().query_channel = render::kMainViewChannel;
  ViewFeedDrawCallback(world_, record, 1);
  EXPECT_EQ(w().cell_refresh, 1) << "no refresh after the main view's pass";
}

// The handler gives back its enabled word unchanged, 0x100 and 5 alike, so the next handler in the
// chain sees the same value. A rectangle is queued only when the low byte is non-zero and the
// message has a target.
TEST_F(ViewDrawCallbacksTest, MapPanelMessagesQueueTheirRectangles) {
  ASSERT_TRUE(HudPassAddPanelMessage(1.0f, -2.0f, 0.5f, 65504.0f, view_, 1));
  ASSERT_TRUE(HudPassAddPanelMessage(3.0f, 3.0f, 3.0f, 3.0f, 0, 1));
  // Both addresses are taken after the two adds, so growth of the list in between cannot leave
  // them stale. Entries lie back to back, which puts the second one sizeof(HudPassEntry) further
  // on.
  const uint32_t message = List().data, untargeted = message + uint32_t(sizeof(HudPassEntry));
  EXPECT_EQ(MapPanelMessage(world_, message, 0x100), 0x100u) << "not enabled: the chain passes on";
  EXPECT_EQ(R().map_rect_list.count, 0);
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(MapPanelMessage), world_, message, 5u), 5u);
  EXPECT_EQ(MapPanelMessage(world_, untargeted, 1), 1u);
  ASSERT_EQ(R().map_rect_list.count, 1) << "a message without a target is dropped";
  const render::PanelRectRecord& r = At<render::PanelRectRecord>(R().map_rect_list.data);
  EXPECT_EQ(r.x0, 1.0f);
  EXPECT_EQ(r.y0, -2.0f);
  EXPECT_EQ(r.x1, 0.5f);
  EXPECT_EQ(r.y1, 65504.0f);
  EXPECT_EQ(r.flag, 1);
  EXPECT_EQ(r.target, view_);
}

}  // namespace
}  // namespace tarn::app
