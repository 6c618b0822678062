// A world with a renderer object, a map tree, a game clock and the program's registered routines,
// so that pass lists walk their callbacks through the indirect-call path on the test's thread;
// least-form calls are recorded.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "bridge/module.h"
#include "game/app/hud_passes.h"
#include "game/app/map_tree.h"
#include "game/core/game_clock.h"
#include "game/core/step_order_log.h"
#include "game/render/renderer.h"
#include "game/render/view_record.h"
#include "game/scene/query_channels.h"
#include "orvix/ppc/conventions.h"
#include "orvix/runtime/function_table.h"
#include "tests/game/app/world_test_support.h"

namespace tarn::app::test {

// Builds the guest-side state that HUD passes read, on top of the world the base fixture makes.
// SetUp publishes a renderer, a map tree and a clock through the globals and the world record, and
// TearDown takes the renderer and clock back out. A test typically makes a panel, adds an entry
// that names a callback, sets the frame number and then reads the recorded calls. Objects are held
// as guest addresses and reached through At.
class HudTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    const PPCImageInfo image{orvix::ppc::kCodeBase, orvix::ppc::kCodeSize, orvix::ppc::kImageBase,
                             orvix::ppc::kImageSize, nullptr, 0, nullptr};
    ASSERT_TRUE(table_.Initialize(memory(), image));
    // Registration fills the table, so it has to come after Initialize.
    tarnbrumo_RegisterFunctions(&table_);
    renderer_ = NewZeroed(sizeof(render::SceneRenderer));
    *render::g_renderer = renderer_;
    // The main view's camera: 90 degrees, from 1 to 1000, over 1280 by 720 pixels.
    const uint32_t camera = NewZeroed(sizeof(render::ViewRenderRecord));
    render::ViewRenderRecord& c = At<render::ViewRenderRecord>(camera);
    // The record starts zeroed, so setting the diagonal is enough to make the matrix an identity.
    for (uint32_t i = 0; i < 4; ++i) c.matrix.m[i][i] = 1.0f;
    c.param_a = 1.5707964f;
    c.param_b = 1.0f;
    c.param_c = 1000.0f;
    R().camera = camera;
    R().pixel_rect = {0, 0, 1280, 720};
    tree_ = NewZeroed(sizeof(MapTree));
    MapTreeInit(tree_);
    w().map_tree = tree_;
    *g_map_view = MapViewState{};
    *g_hud_pass_state = HudPassState{};
    clock_ = NewZeroed(sizeof(core::GameClock));
    *core::g_game_clock = clock_;
    // The pass list is a member embedded in the world record, so its address is computed and
    // nothing is allocated for it.
    list_ = world_ + uint32_t(offsetof(WorldRecord, hud_passes));
    core::StepOrderLogInstall(&calls_);
  }
  void TearDown() override {
    // The log was given a pointer to calls_, so it is detached before the fixture and its vector
    // are destroyed.
    core::StepOrderLogInstall(nullptr);
    *core::g_game_clock = 0;
    *render::g_renderer = 0;
    WorldTest::TearDown();
  }

  render::SceneRenderer& R() { return At<render::SceneRenderer>(renderer_); }
  // The clock starts at frame 0 and the fixture does not advance it, so a test sets each frame
  // number itself.
  void SetFrame(uint32_t frame) { At<core::GameClock>(clock_).frame_counter = frame; }
  core::ShortArray& List() { return At<core::ShortArray>(list_); }
  HudPassEntry& EntryAt(uint32_t i) { return At<HudPassEntry>(List().data + i * uint32_t(sizeof(HudPassEntry))); }
  uint32_t Add(uint32_t callback, uint32_t panel = 0, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
    const uint32_t entry = HudPassListAppend(list_);
    EXPECT_NE(entry, 0u);
    // The whole entry is assigned, so arguments left out are stored as zero instead of keeping
    // what the slot held.
    At<HudPassEntry>(entry) = {callback, panel, a, b, c};
    return entry;
  }
  // A panel (a view) with its own view record: due every frame, 100 by 50 pixels, showing the map.
  uint32_t NewPanel(uint16_t map_channels = 1) {
    const uint32_t panel = NewZeroed(sizeof(render::ViewRecord));
    render::ViewRecord& p = View(panel);
    p.update_period = 1;
    p.width = 100;
    p.height = 50;
    p.width_fraction = 1.0f;
    p.height_fraction = 1.0f;
    p.zoom = kPanelZoomFixed;
    p.layers[0] = render::kNoLayer;
    p.layers[1] = render::kNoLayer;
    p.map_channel_mask = map_channels;
    const uint32_t view = NewZeroed(sizeof(render::ViewRecord));
    p.panel_view = view;
    // Unlike the camera's matrix, this one stays all zero; a test that needs an orientation must
    // fill it in.
    View(view).node = NewZeroed(sizeof(math::Matrix44));
    View(view).focal = 1.0f;
    View(view).height_value = 10.0f;
    View(view).range = 5000.0f;
    return panel;
  }
  std::vector<std::string_view> Routines() const {
    std::vector<std::string_view> names;
    // Names come in call order with repeats kept, so a test can compare both sequence and count.
    for (const auto& call : calls_) names.push_back(call.step);
    return names;
  }

  orvix::runtime::FunctionTable table_;
  std::vector<core::StepOrderEntry> calls_;
  uint32_t renderer_ = 0, tree_ = 0, clock_ = 0, list_ = 0;
};

}  // namespace tarn::app::test
