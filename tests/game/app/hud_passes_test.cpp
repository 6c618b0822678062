// The HUD pass list: its growth, the frame's built sequence, the chained walk and the passes.
#include "game/app/hud_passes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/app/map_panel.h"
#include "game/app/view_draw_callbacks.h"
#include "game/core/short_array.h"
#include "game/render/device_record.h"
#include "game/render/frame_hooks.h"
#include "game/scene/meshgroups/mesh_group.h"
#include "tests/game/app/hud_test_support.h"

namespace tarn::app {

// What a recording pass saw: its entry, the chain it received and the walk's flags.
struct SeenPass {
  uint32_t entry, chain;
  // Copied during the call, because the walk clears both flags again before it returns.
  uint8_t busy, world_paused;
};
// Global because the walk calls the pass by guest address with three words, which leaves no way to
// hand it the fixture. Null outside a test, when the pass only returns its chain value.
std::vector<SeenPass>* g_seen_passes = nullptr;

// Records its call and returns its entry's word A as the next chain value.
uint32_t HudTestRecordingPass(uint32_t, uint32_t entry, uint32_t chain) {
  if (g_seen_passes != nullptr) {
    g_seen_passes->push_back({entry, chain, g_hud_pass_state->busy, g_hud_pass_state->world_paused});
  }
  return core::GuestRef<HudPassEntry>(entry).word_a;
}
// Gives the function the guest address that a list entry stores as its callback.
TARN_GUEST_FUNCTION(HudTestRecordingPass);

namespace {

// Points the recording pass at this fixture's own vector for the length of one test.
class HudPassesTest : public test::HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    g_seen_passes = &seen_;
  }
  void TearDown() override {
    // Cleared before the fixture goes, as seen_ is destroyed with it and the global would be left
    // dangling.
    g_seen_passes = nullptr;
    HudTest::TearDown();
  }
  uint32_t Recorder() { return TARN_GUEST_ADDRESS(HudTestRecordingPass); }
  void Walk() { HudPassListExecute(world_, list_); }
  // What each recorded call received, not what it returned; a recorder that is first in the list
  // shows the walk's start value, 1.
  std::vector<uint32_t> Chains() const {
    std::vector<uint32_t> chains;
    for (const SeenPass& s : seen_) chains.push_back(s.chain);
    return chains;
  }
  // Fills the slots from 0 on. A panel of 0 leaves its slot empty but still counts, so a list can
  // have gaps.
  void SetSlots(std::initializer_list<uint32_t> panels) {
    uint8_t k = 0;
    for (uint32_t panel : panels) Slot(k++).view = panel;
    w().view_slots.count = k;
  }

  std::vector<SeenPass> seen_;
};

// Capacity goes 0, 1, 2, 4: the third append doubles 2 to 4 although only three entries are in
// use.
TEST_F(HudPassesTest, AppendGrowsFromNothingToOneThenTwo) {
  EXPECT_EQ(List().capacity, 0);
  const uint32_t first = HudPassListAppend(list_);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(List().capacity, 1);
  EXPECT_EQ(List().count, 1);
  EXPECT_EQ(first, uint32_t(List().data));
  ASSERT_NE(HudPassListAppend(list_), 0u);
  EXPECT_EQ(List().capacity, 2);
  ASSERT_NE(HudPassListAppend(list_), 0u);
  EXPECT_EQ(List().capacity, 4);
  EXPECT_EQ(List().count, 3);
}

TEST_F(HudPassesTest, AnAppendThatCannotGrowLeavesTheListAndGivesZero) {
  Add(Recorder());
  // The whole head, with data, capacity and count, is kept to undo the forced count and to compare
  // against after the failed growth.
  const core::ShortArray before = List();
  // Only the count is forced; the storage holds a single entry. The append therefore has to refuse
  // at the limit before it touches an entry at that index.
  List().count = core::kShortArrayCapacityLimit;
  EXPECT_EQ(HudPassListAppend(list_), 0u) << "full at 0xFFFF entries";
  List() = before;
  // The one entry fills capacity 1, so the next append must allocate, and the heap has nothing
  // left.
  ExhaustHeap();
  EXPECT_EQ(HudPassListAppend(list_), 0u);
  EXPECT_EQ(List().data, before.data);
  EXPECT_EQ(List().capacity, before.capacity);
  EXPECT_EQ(List().count, before.count);
  EXPECT_FALSE(HudPassAddMapPanel(world_, 0, 0, 0, 0));
}

// The focus is the panel in the highest slot that is active: p1 in slot 1, since slot 2 is empty
// and p2 in slot 3 is not active. Panels p0 and p2 appear in no entry.
TEST_F(HudPassesTest, TheBuiltListsNineEntriesInOrder) {
  const uint32_t p0 = NewPanel(), p1 = NewPanel(), p2 = NewPanel();
  View(p0).flags = 0x04 | render::ViewFlagBits::kActive;
  View(p1).flags = render::ViewFlagBits::kActive;
  SetSlots({p0, p1, 0, p2});
  w().view_slots_changed = 1;
  // The build marks the device record, so one has to be in place for it. It is zeroed first so
  // that hud_built reads 1 only when the build wrote it.
  const uint32_t device_record = core::NewLocked(sizeof(render::DeviceRecord));
  ASSERT_NE(device_record, 0u);
  std::memset(&At<render::DeviceRecord>(device_record), 0, sizeof(render::DeviceRecord));
  *render::g_device_record_pointer = device_record;
  HudPassListBuild(world_);
  *render::g_device_record_pointer = 0;
  const uint32_t f = p1;  // the highest active slot
  struct Expected {
    uint32_t callback, panel, a, b, c;
  };
  // The order is that of drawing: set up the view, draw the map and the scene, then the overlay,
  // set the view up again for what is queued over it, and draw the frame last. The flag pass and
  // the frame draw belong to no panel.
  const Expected expected[] = {
      {TARN_GUEST_ADDRESS(PanelViewSetup), f, 0, 0, 0},   {TARN_GUEST_ADDRESS(MapPanelPass), f, 0, 1, 0x80000000},
      {TARN_GUEST_ADDRESS(PanelScenePassB), f, 0, 383, 0}, {TARN_GUEST_ADDRESS(GuestReturnOne), f, 0, 0, 0},
      {TARN_GUEST_ADDRESS(PanelOverlayPass), f, f, 0, 0},  {TARN_GUEST_ADDRESS(PanelViewSetupB), f, 0, 0, 0},
      {TARN_GUEST_ADDRESS(HudFlagPass), 0, 0, 0, 0},      {TARN_GUEST_ADDRESS(PanelScenePass), f, 0, 0, 0},
      {TARN_GUEST_ADDRESS(HudFrameDrawPass), 0, 0, 0, 0},
  };
  ASSERT_EQ(List().count, 9);
  for (uint32_t i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    const HudPassEntry& e = EntryAt(i);
    EXPECT_EQ(e.callback, expected[i].callback);
    EXPECT_EQ(e.panel, expected[i].panel);
    EXPECT_EQ(e.word_a, expected[i].a);
    EXPECT_EQ(e.word_b, expected[i].b);
    EXPECT_EQ(e.word_c, expected[i].c);
  }
  EXPECT_EQ(View(p0).flags, 0x08 | render::ViewFlagBits::kActive) << "slot 0's bits 2 and 3 rewritten";
  // Only the focus panel gets the flag; an inactive panel's flags stay 0.
  EXPECT_EQ(View(p1).panel_flags, render::PanelFlagBits::kFocus);
  EXPECT_EQ(View(p2).panel_flags, 0);
  // The build takes the request, so a later call does nothing until a view changes again.
  EXPECT_EQ(w().view_slots_changed, 0);
  EXPECT_EQ(At<render::DeviceRecord>(device_record).hud_built, 1);
}

// A secondary view's draw that a script registers on the world's list, with the view's map pass
// queued before it, asks for a rebuild and survives it and every later one, once each: after the
// focus panel's passes (a view's map pass moves the map camera they draw under), before the frame
// draw that presents the frame.
TEST_F(HudPassesTest, ASecondaryViewsDrawSurvivesTheRebuildsBeforeTheFrameDraw) {
  const uint32_t main = NewPanel(), corner = NewPanel();
  View(main).flags = render::ViewFlagBits::kActive;
  // The corner view is not active, so the main panel stays the focus although it is in the lower
  // slot.
  SetSlots({main, corner});
  w().view_slots_changed = 1;
  HudPassListBuild(world_);
  ASSERT_EQ(List().count, 9);
  // The 0x20 in the last argument is what becomes the top bit of word C, checked below as
  // 0x80000000.
  ASSERT_TRUE(HudPassAddMapPanel(world_, corner, 0, 0, 0x20));
  ASSERT_TRUE(ViewDrawCallbackRegister(world_, corner, 2, 0));
  EXPECT_EQ(w().view_slots_changed, 1) << "the registration asks for a rebuild";
  // The second round shows that entries carried over once are not doubled: the count stays at 9
  // built entries plus the 2 of the corner view.
  for (uint32_t rebuild = 0; rebuild < 2; ++rebuild) {
    SCOPED_TRACE(rebuild);
    HudPassListBuild(world_);
    ASSERT_EQ(List().count, 11);
    EXPECT_EQ(EntryAt(7).callback, TARN_GUEST_ADDRESS(PanelScenePass));
    EXPECT_EQ(EntryAt(7).panel, main);
    EXPECT_EQ(EntryAt(8).callback, TARN_GUEST_ADDRESS(MapPanelPass)) << "the view's map pass first";
    EXPECT_EQ(EntryAt(8).panel, corner);
    EXPECT_EQ(EntryAt(8).word_c, 0x80000000u);
    EXPECT_EQ(EntryAt(9).callback, TARN_GUEST_ADDRESS(ViewDrawCallback));
    EXPECT_EQ(EntryAt(9).panel, corner);
    EXPECT_EQ(EntryAt(9).word_a, 2u);
    EXPECT_EQ(EntryAt(10).callback, TARN_GUEST_ADDRESS(HudFrameDrawPass)) << "the frame draw last";
    w().view_slots_changed = 1;  // a view of the world changed
  }
  // A map pass of a view that nothing draws goes with the rebuild, as the list's other entries do.
  HudPassListReset(world_);
  // The reset has dropped the registered draw, so this map pass stands alone and the rebuild comes
  // back to the plain nine.
  ASSERT_TRUE(HudPassAddMapPanel(world_, corner, 0, 0, 0));
  w().view_slots_changed = 1;
  HudPassListBuild(world_);
  EXPECT_EQ(List().count, 9);
}

TEST_F(HudPassesTest, TheBuiltListWalksAFramesPasses) {
  const uint32_t panel = NewPanel();
  View(panel).flags = render::ViewFlagBits::kActive;
  SetSlots({panel});
  w().view_slots_changed = 1;
  HudPassListBuild(world_);
  Walk();
  // The second scene comes from PanelScenePass, behind the overlay, and the last two steps come
  // from the frame draw pass. The indices into calls_ below rely on this order.
  EXPECT_EQ(Routines(), (std::vector<std::string_view>{"PanelScenePassB", "RenderScene", "PanelOverlayPass",
                                                        "RenderScene", "QueryChannelCollect",
                                                        "ChannelTableFrameUpdate"}));
  EXPECT_EQ(calls_[0].words[1], 1u) << "the map panel pass handed the chain on";
  EXPECT_EQ(calls_[1].words[2], kPanelSceneFlags) << "the world, with the scene passes";
  EXPECT_EQ(calls_[3].words[2], 0u) << "then what is queued over it";
  EXPECT_EQ(w().active_view_mask, 1u) << "slot 0's channel";
  EXPECT_EQ(R().hud_drawn, 1);
  EXPECT_EQ(R().query_channel, render::kMainViewChannel);
}

// A new panel lacks the active flag, so no slot qualifies as the focus. The nine entries are still
// built, each with panel 0.
TEST_F(HudPassesTest, WithoutAFocusTheEntriesHaveNoPanel) {
  SetSlots({NewPanel()});
  w().view_slots_changed = 1;
  HudPassListBuild(world_);
  ASSERT_EQ(List().count, 9);
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(EntryAt(i).panel, 0u) << i;
}

// Each case breaks one condition of the build and keeps the others. The recorder entry is the
// witness: a build that went ahead would have replaced it.
TEST_F(HudPassesTest, BuildLeavesEverythingWhenNotAsked) {
  struct Case {
    const char* name;
    uint8_t rebuild, suspended;
    bool slot0_panel;
    uint8_t slot_count;
  };
  const Case cases[] = {
      {"the rebuild byte is clear", 0, 0, true, 2},
      {"the HUD is suspended", 1, 1, true, 2},
      {"slot 0 has no panel", 1, 0, false, 2},
      {"no view slots", 1, 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t p0 = NewPanel(), p1 = NewPanel();
    View(p0).flags = 0x05;
    View(p1).flags = 0x01;
    SetSlots({c.slot0_panel ? p0 : 0, p1});
    // Has to follow SetSlots, which sets the count to 2 for both slots.
    w().view_slots.count = c.slot_count;
    w().view_slots_changed = c.rebuild;
    w().hud_suspended = c.suspended;
    // Empties the list but keeps its storage, so that the recorder lands at index 0 in each round.
    List().count = 0;
    Add(Recorder());
    HudPassListBuild(world_);
    EXPECT_EQ(List().count, 1);
    EXPECT_EQ(EntryAt(0).callback, Recorder());
    EXPECT_EQ(View(p0).flags, 0x05);
    EXPECT_EQ(View(p1).panel_flags, 0);
    // A build that does not run leaves the request standing, so a suspended HUD is still due its
    // rebuild afterwards.
    EXPECT_EQ(w().view_slots_changed, c.rebuild);
  }
}

TEST_F(HudPassesTest, ResetReleasesTheTexturePassBlocks) {
  const uint32_t object = NewZeroed(8);
  // The object's first halfword is its reference count. Starting at 2 lets the test see one
  // reference go without the object being freed.
  At<orvix::be<uint16_t>>(object) = 2;
  const uint32_t owned = NewZeroed(8), empty = NewZeroed(8), other = NewZeroed(8);
  At<orvix::be<uint32_t>>(owned) = object;
  // Four kinds of word A: a block that holds an object, a block that holds none, no block, and a
  // word that belongs to another kind of pass. Only the texture passes' blocks may be released.
  Add(TARN_GUEST_ADDRESS(TexturePass), 0, owned);
  Add(TARN_GUEST_ADDRESS(TexturePass), 0, empty);
  Add(TARN_GUEST_ADDRESS(TexturePass), 0, 0);
  Add(Recorder(), 0, other);
  HudPassListReset(world_);
  EXPECT_EQ(List().count, 0);
  EXPECT_EQ(List().capacity, 4) << "the storage stays";
  EXPECT_EQ(At<orvix::be<uint16_t>>(object), 1) << "one reference dropped";
  // The entries can still be read after the reset because their storage is kept. A word A of 0
  // keeps a later reset from releasing the same block twice.
  EXPECT_EQ(EntryAt(0).word_a, 0u);
  EXPECT_EQ(EntryAt(1).word_a, 0u);
  EXPECT_EQ(EntryAt(3).word_a, other) << "another pass's word A is not a block";
}

TEST_F(HudPassesTest, TheWalkChainsTheResults) {
  // The hold is what the passes see as world_paused during the walk.
  w().step_hold = 1;
  const uint32_t groups = NewZeroed(sizeof(scene::MeshGroupList));
  w().batch_mesh = groups;
  // The first pass receives 1 and each later one the result before it, so 1, 0, 7, 0x100; the last
  // result, 1, reaches no pass. A result of 0 does not end the walk, and the word is handed on
  // whole.
  for (uint32_t result : {0u, 7u, 0x100u, 1u}) Add(Recorder(), 0, result);
  Walk();
  EXPECT_EQ(Chains(), (std::vector<uint32_t>{1, 0, 7, 0x100}));
  ASSERT_EQ(seen_.size(), 4u);
  EXPECT_EQ(seen_[0].entry, uint32_t(List().data));
  EXPECT_EQ(seen_[0].busy, 1);
  EXPECT_EQ(seen_[0].world_paused, 1);
  EXPECT_EQ(g_hud_pass_state->busy, 0);
  EXPECT_EQ(g_hud_pass_state->world_paused, 0);
  EXPECT_EQ(At<scene::MeshGroupList>(groups).step, 1u) << "the world's mesh groups took their release step";
}

TEST_F(HudPassesTest, AnEmptyListRunsNothingAndDoesNotStepTheClock) {
  // Clock 1 takes the frame's 0.02 seconds once per walk that has entries, so the first, empty
  // walk leaves it at 0.
  At<core::GameClock>(clock_).frame_delta = 0.02f;
  Walk();
  EXPECT_TRUE(seen_.empty());
  EXPECT_EQ(R().hud_clocks[1], 0.0f);
  EXPECT_EQ(g_hud_pass_state->busy, 0);
  Add(Recorder(), 0, 1);
  Walk();
  EXPECT_EQ(R().hud_clocks[1], 0.02f) << "a walk with entries steps it";
}

TEST_F(HudPassesTest, AWalkThatFindsTheListBusyReturns) {
  Add(Recorder(), 0, 1);
  // Stands for a walk under way. The second one must leave the flag set, since it belongs to the
  // walk that raised it.
  g_hud_pass_state->busy = 1;
  Walk();
  EXPECT_TRUE(seen_.empty());
  EXPECT_EQ(g_hud_pass_state->busy, 1);
}

// A panel of zero pixel size switches the chained passes off until GuestReturnOne.
TEST_F(HudPassesTest, AZeroPixelSizeSwitchesTheChainedPassesOff) {
  const uint32_t panel = NewPanel();
  // Width 0 makes the view setup return 0, and the recorders pass that on with their word A of 0.
  // The map, scene and texture passes see a chain of 0 and draw nothing. GuestReturnOne ignores
  // what it receives and gives 1, so the last recorder sees 1 again.
  View(panel).width = 0;
  Add(TARN_GUEST_ADDRESS(PanelViewSetup), panel);
  Add(Recorder(), 0, 0);  // passes the 0 on
  Add(TARN_GUEST_ADDRESS(MapPanelPass), panel, 0, 1, 0);
  Add(Recorder(), 0, 0);
  Add(TARN_GUEST_ADDRESS(PanelScenePass), panel);
  Add(TARN_GUEST_ADDRESS(TexturePass), panel, NewZeroed(8));
  Add(TARN_GUEST_ADDRESS(GuestReturnOne));
  Add(Recorder(), 0, 0);
  Walk();
  EXPECT_EQ(Chains(), (std::vector<uint32_t>{0, 0, 1}));
  EXPECT_EQ(Routines(), (std::vector<std::string_view>{})) << "no scene, map or texture work";
}

// A panel is due when the frame number divides by its period: 4 by 3 is not, 6 by 3 is, and period
// 0 counts as 1. Not due still returns 1 so that the chain goes on, while a missing panel or a
// size of 0 returns 0. The panel is 100 wide, so a fraction of 0.004 gives 0.4, which rounds to 0.
TEST_F(HudPassesTest, ViewSetupPasses) {
  const uint32_t panel = NewPanel();
  struct Case {
    const char* name;
    uint32_t callback;
    uint32_t panel;
    uint8_t period, flags;
    float width_fraction;
    uint32_t frame;
    uint32_t result;
    uint32_t current;
    uint8_t marker;
  };
  const uint32_t a = TARN_GUEST_ADDRESS(PanelViewSetup), b = TARN_GUEST_ADDRESS(PanelViewSetupB);
  const Case cases[] = {
      {"no panel", a, 0, 1, 0, 1.0f, 0, 0, 0, 0},
      {"not due", a, panel, 3, 0x40, 1.0f, 4, 1, 0, 0},
      {"due", a, panel, 3, 0x40, 1.0f, 6, 1, panel, 1},
      {"period 0 is 1", a, panel, 0, 0, 1.0f, 7, 1, panel, 0},
      {"zero width", a, panel, 1, 0x40, 0.0f, 0, 0, panel, 1},
      {"a width that rounds to 0", a, panel, 1, 0, 0.004f, 0, 0, panel, 0},
      {"B: no marker", b, panel, 1, 0x40, 1.0f, 0, 1, panel, 0},
      {"B: no panel", b, 0, 1, 0, 1.0f, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    View(panel).update_period = c.period;
    View(panel).flags = c.flags;
    View(panel).width_fraction = c.width_fraction;
    SetFrame(c.frame);
    *g_hud_pass_state = HudPassState{};
    // Both are raised beforehand, so a 0 afterwards shows that the setup cleared them, even
    // without a panel.
    g_hud_pass_state->map_panel_mask = 1;
    g_hud_pass_state->panel_marker = 1;
    List().count = 0;
    const uint32_t entry = Add(c.callback, c.panel);
    // Called through its guest address, as the walk does, because the table mixes two callbacks.
    EXPECT_EQ(bridge::GuestInvoke<uint32_t>(c.callback, world_, entry, 1u), c.result);
    EXPECT_EQ(g_hud_pass_state->current_panel, c.current);
    EXPECT_EQ(g_hud_pass_state->panel_marker, c.marker);
    EXPECT_EQ(g_hud_pass_state->map_panel_mask, 0);
  }
}

// The scene pass that follows draws through the renderer's camera: a due panel hands over its
// own camera and rectangle; a panel that is not due, or has no size, leaves the renderer's.
TEST_F(HudPassesTest, ADuePanelGivesTheRendererItsCameraAndRectangle) {
  const uint32_t main_camera = R().camera;
  const uint32_t panel = NewPanel();
  const uint32_t camera = NewZeroed(sizeof(render::ViewRenderRecord));
  At<render::ViewRenderRecord>(camera).inverse_dirty = 1;  // the fixed-scale projection
  View(panel).render_record = camera;
  View(panel).left = 20;
  View(panel).top = 10;
  struct Case {
    const char* name;
    uint32_t callback;
    uint8_t period;
    float width_fraction;
    uint32_t record;
    uint32_t camera;
  };
  const uint32_t a = TARN_GUEST_ADDRESS(PanelViewSetup), b = TARN_GUEST_ADDRESS(PanelViewSetupB);
  const Case cases[] = {
      {"first pass", a, 1, 1.0f, camera, camera},
      {"second pass", b, 1, 1.0f, camera, camera},
      {"not due", a, 2, 1.0f, camera, main_camera},
      {"zero width", b, 1, 0.0f, camera, main_camera},
      {"no camera of its own", a, 1, 1.0f, 0, main_camera},
  };
  // Frame 1 is due for period 1 and not for period 2.
  SetFrame(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The renderer goes back to its main view for each case; a due case before it would otherwise
    // leave its camera and rectangle behind.
    R().camera = main_camera;
    R().render_mode = 0;
    R().camera_aux = 0;
    R().pixel_rect = {0, 0, 1280, 720};
    View(panel).update_period = c.period;
    View(panel).width_fraction = c.width_fraction;
    View(panel).render_record = c.record;
    List().count = 0;
    bridge::GuestInvoke<uint32_t>(c.callback, world_, Add(c.callback, panel), 1u);
    EXPECT_EQ(R().camera, c.camera);
    // Bit 24 goes with the panel's own camera and is not set while the main one stays.
    EXPECT_EQ(R().render_mode, c.camera == camera ? 1u << 24 : 0u);
    // Cases that keep the main camera split in two. Not due or without size, the rectangle stays
    // too; a due panel that merely has no camera still hands over its rectangle, so it goes on to
    // the checks below.
    if (c.camera == main_camera && c.record != 0) {
      EXPECT_EQ(R().camera_aux, 0u) << "the view is left as it was";
      continue;
    }
    EXPECT_EQ(R().camera_aux, panel);
    EXPECT_EQ(R().pixel_rect.x, 20);
    EXPECT_EQ(R().pixel_rect.y, 10);
    EXPECT_EQ(R().pixel_rect.width, 100);
    EXPECT_EQ(R().pixel_rect.height, 50);
  }
}

// A first call with everything switched on must draw scene, map and overlay in that order, clear
// the panel state and age the marks. The later calls take the conditions away.
TEST_F(HudPassesTest, PanelScenePassRendersDrawsAndAges) {
  const uint32_t panel = NewPanel();
  View(panel).panel_flags = render::PanelFlagBits::kFocus;
  View(panel).zoom = 2.0f;
  View(panel).layers[0] = 3;
  w().lighting.colour = 0xC010;
  *render::g_overlay_layer = 0x0E0;
  R().query_channel = 4;
  At<MapTree>(tree_).nodes[kMapRoot].marks[4] = 0xF8;
  g_hud_pass_state->map_panel_mask = 1;
  g_hud_pass_state->current_panel = panel;
  g_map_view->map_active = 1;
  g_map_view->age_period = 1;
  // Word B holds the scene flags and word C the value given with them: 0x31 loses 0x10 to the
  // raised mask and arrives as 0x21, next to 9.
  const uint32_t entry = Add(TARN_GUEST_ADDRESS(PanelScenePass), panel, 0, 0x30 | 0x1, 9);
  EXPECT_EQ(PanelScenePass(world_, entry, 1), 1u);
  EXPECT_EQ(Routines(), (std::vector<std::string_view>{"RenderScene", "HudMapPanelDraw", "OverlayLayerDraw"}));
  EXPECT_EQ(calls_[0], (core::StepOrderEntry{"RenderScene", {renderer_, 9, 0x21}})) << "0x10 dropped by the mask";
  EXPECT_EQ(calls_[2].words[0], 0x0E0u);
  EXPECT_EQ(R().scene_word, 0xC010u);
  EXPECT_EQ(R().map_panel, panel);
  // The pass closes the panel: the current panel, the focus and the active map are cleared for
  // whatever follows.
  EXPECT_EQ(g_hud_pass_state->current_panel, 0u);
  EXPECT_EQ(g_hud_pass_state->focus, 0);
  EXPECT_EQ(g_map_view->map_active, 0);
  // One ageing step takes the lowest set bit away, 0xF8 to 0xF0, and only for the channel being
  // drawn.
  EXPECT_EQ(At<MapTree>(tree_).nodes[kMapRoot].marks[4], 0xF0) << "channel 4 aged";
  // The main view's channel does not age; a fixed zoom draws no map; no layer, no overlay.
  calls_.clear();
  R().query_channel = render::kMainViewChannel;
  View(panel).zoom = kPanelZoomFixed;
  View(panel).layers[0] = render::kNoLayer;
  g_hud_pass_state->map_panel_mask = 0;
  EXPECT_EQ(PanelScenePass(world_, entry, 1), 1u);
  EXPECT_EQ(Routines(), (std::vector<std::string_view>{"RenderScene"}));
  // With the mask down the flags arrive whole.
  EXPECT_EQ(calls_[0].words[2], 0x31u);
  EXPECT_EQ(PanelScenePass(world_, entry, 0x100), 0u) << "only the chain's low byte counts";
  // Frame 1 is not due for period 2; the pass skips its work but returns 1, so the passes behind
  // it still run.
  View(panel).update_period = 2;
  SetFrame(1);
  EXPECT_EQ(PanelScenePass(world_, entry, 1), 1u) << "not due";
}

// The panel's own scene pass draws the world as word B's flags ask, in word C's colour.
TEST_F(HudPassesTest, PanelScenePassBRendersTheSceneWithItsOwnFlags) {
  const uint32_t panel = NewPanel();
  w().lighting.colour = 0xC020;
  struct Case {
    const char* name;
    uint32_t panel, chain;
    uint8_t mask;
    uint32_t frame, result;
    std::vector<core::StepOrderEntry> rendered;
  };
  // Both a chain whose low byte is 0 and a missing panel return 0 and stop what follows. A panel
  // that is not due renders nothing either, yet returns 1.
  const Case cases[] = {
      {"due", panel, 1, 0, 0, 1, {{"RenderScene", {renderer_, 9, kPanelSceneFlags}}}},
      {"the map-panel mask drops 0x10", panel, 1, 1, 0, 1, {{"RenderScene", {renderer_, 9, kPanelSceneFlags & ~0x10u}}}},
      {"a chain of 0", panel, 0x100, 0, 0, 0, {}},
      {"no panel", 0, 1, 0, 0, 0, {}},
      {"not due", panel, 1, 0, 1, 1, {}},
  };
  View(panel).update_period = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetFrame(c.frame);
    g_hud_pass_state->map_panel_mask = c.mask;
    // Cleared in each round so that 0xC020 can only come from the case at hand.
    R().scene_word = 0;
    const uint32_t entry = Add(TARN_GUEST_ADDRESS(PanelScenePassB), c.panel, 0, kPanelSceneFlags, 9);
    calls_.clear();
    EXPECT_EQ(PanelScenePassB(world_, entry, c.chain), c.result);
    // The pass logs a step of its own too, so only the scene draws are compared.
    std::vector<core::StepOrderEntry> rendered;
    for (const core::StepOrderEntry& e : calls_) {
      if (e.step == "RenderScene") rendered.push_back(e);
    }
    EXPECT_EQ(rendered, c.rendered);
    EXPECT_EQ(R().scene_word, c.rendered.empty() ? 0u : 0xC020u) << "the world's scene word goes with the scene";
  }
}

TEST_F(HudPassesTest, FlagAndTexturePasses) {
  const uint32_t entry = Add(TARN_GUEST_ADDRESS(HudFlagPass));
  // The low byte decides whether the HUD counts as drawn, 0x200 no and 0x201 yes, while the chain
  // is returned whole in both cases.
  EXPECT_EQ(HudFlagPass(world_, entry, 0x200), 0x200u);
  EXPECT_EQ(R().hud_drawn, 0);
  EXPECT_EQ(HudFlagPass(world_, entry, 0x201), 0x201u);
  EXPECT_EQ(R().hud_drawn, 1);

  const uint32_t panel = NewPanel(), block = NewZeroed(8);
  // The flag pass took index 0, so this entry is the one reached as EntryAt(1) below.
  const uint32_t texture = Add(TARN_GUEST_ADDRESS(TexturePass), panel, block);
  EXPECT_EQ(TexturePass(world_, texture, 0), 0u);
  EXPECT_EQ(TexturePass(world_, texture, 1), 1u) << "the block holds no object";
  // Any non-zero word makes the block count as holding an object, so the next two calls depend on
  // the panel and the renderer alone.
  At<orvix::be<uint32_t>>(block) = 0xAB0;
  EntryAt(1).panel = 0;
  EXPECT_EQ(TexturePass(world_, texture, 1), 1u) << "no panel";
  EXPECT_TRUE(calls_.empty());
  EntryAt(1).panel = panel;
  *render::g_renderer = 0;  // the overlay draw needs a renderer and a device: drawn in render_metal_tests
  EXPECT_EQ(TexturePass(world_, texture, 1), 1u);
  EXPECT_TRUE(calls_.empty());
}

TEST_F(HudPassesTest, FrameDrawFlushesTheChannelsNoPanelTook) {
  for (uint32_t c : {2u, 5u, 15u}) {
    // A channel has two arrays side by side, owners and then queries. Both get one word, which
    // keeps them equally long.
    const uint32_t pair = renderer_ + uint32_t(offsetof(render::SceneRenderer, channel_lists)) +
                          c * uint32_t(sizeof(render::ChannelLists));
    ASSERT_TRUE(core::ShortArrayPushWord(pair, 0));
    ASSERT_TRUE(core::ShortArrayPushWord(pair + uint32_t(sizeof(core::ShortArray)), scene::kNoQuery));
  }
  // Only channel 5 is marked as taken, so its batches must stay. Channel 2 is flushed with a
  // collect of its own, the second one besides that of the main view, and channel 15 is emptied as
  // well.
  w().active_view_mask = 1u << 5;
  EXPECT_EQ(HudFrameDrawPass(world_, 0, 0), 1u);
  EXPECT_EQ(Routines(),
            (std::vector<std::string_view>{"QueryChannelCollect", "QueryChannelCollect", "ChannelTableFrameUpdate"}));
  EXPECT_EQ(R().channel_lists[2].owners.count, 0) << "flushed";
  EXPECT_EQ(R().channel_lists[5].owners.count, 1) << "taken by a map panel";
  EXPECT_EQ(R().channel_lists[15].owners.count, 0) << "the main view's batches dropped";
  EXPECT_EQ(R().query_channel, render::kMainViewChannel);
}

TEST_F(HudPassesTest, AddersAppendTheirEntries) {
  const uint32_t panel = NewPanel();
  ASSERT_TRUE(HudPassAddMapPanel(world_, panel, 0xDEAD, 0, 0x20));
  // 0x1F has the five bits below 0x20 set and gives a word C of 0, so only that one flag counts.
  ASSERT_TRUE(HudPassAddMapPanel(world_, panel, 0, 0, 0x1F));
  ASSERT_TRUE(HudPassAddOverlay(world_, panel, 0x44, 0));
  // The four floats travel as half floats, two to a word with the first in the upper half: 1.0 and
  // -2.0 make 0x3C00C000, and 70000, which saturates at 0x7FFF, makes 0x7FFF3800 with 0.5.
  ASSERT_TRUE(HudPassAddPanelMessage(1.0f, -2.0f, 70000.0f, 0.5f, panel, 1));
  ASSERT_TRUE(HudPassAddPanelMessage(0, 0, 0, 0, panel, 2));
  ASSERT_EQ(List().count, 5);
  EXPECT_EQ(EntryAt(0).callback, TARN_GUEST_ADDRESS(MapPanelPass));
  EXPECT_EQ(EntryAt(0).word_b, 1u);
  EXPECT_EQ(EntryAt(0).word_c, 0x80000000u);
  EXPECT_EQ(EntryAt(1).word_c, 0u);
  EXPECT_EQ(EntryAt(2).callback, TARN_GUEST_ADDRESS(PanelOverlayPass));
  EXPECT_EQ(EntryAt(2).word_a, 0x44u);
  EXPECT_EQ(EntryAt(3).callback, TARN_GUEST_ADDRESS(MapPanelMessage));
  EXPECT_EQ(EntryAt(3).panel, panel);
  EXPECT_EQ(EntryAt(3).word_a, 1u);
  EXPECT_EQ(EntryAt(3).word_b, 0x3C00C000u);
  EXPECT_EQ(EntryAt(3).word_c, 0x7FFF3800u);
  EXPECT_EQ(EntryAt(4).word_a, 0u) << "mode 2";
  *kCurrentWorld = 0;
  // This adder takes no world argument and finds the list through the current world, so without
  // one it can only refuse.
  EXPECT_FALSE(HudPassAddPanelMessage(0, 0, 0, 0, panel, 1)) << "no current world";
}

// Values above 65504, infinities and NaN saturate at 0x7FFF, with the sign kept for negative ones,
// and excess bits are cut, not rounded. Below 2^-14 the result counts units of 2^-24: 1.5 x 2^-20
// is 24 of them, 0x18, and the sign makes it 0x8018.
TEST(HudHalfFloatTest, FromFloat) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float value;
    uint16_t half;
  };
  const Case cases[] = {
      {1.0f, 0x3C00},   {-2.0f, 0xC000},  {0.5f, 0x3800},         {65504.0f, 0x7BFF},     {65505.0f, 0x7FFF},
      {70000.0f, 0x7FFF}, {-70000.0f, 0xFFFF}, {inf, 0x7FFF},     {-inf, 0xFFFF},         {nan, 0x7FFF},
      {0.0f, 0x0000},   {-0.0f, 0x8000},  {std::ldexp(1.0f, -14), 0x0400}, {std::ldexp(1.0f, -15), 0x0200},
      {std::ldexp(1.0f, -24), 0x0001},    {std::ldexp(1.0f, -25), 0x0000}, {1.0009765f, 0x3C00},  // truncated
      {-std::ldexp(1.5f, -20), 0x8018},
  };
  for (const Case& c : cases) EXPECT_EQ(HudHalfFromFloat(c.value), c.half) << c.value;
}

// Not an exact inverse of HudHalfFromFloat. Halves below 0x0400 read as 0, so 2^-15 goes out as
// 0x0200 and comes back as 0. The top exponent is an ordinary one here: 0x7C00 is 65536 and 0x7FFF
// is 65536 x (1 + 1023/1024) = 131008.
TEST(HudHalfFloatTest, ToFloat) {
  struct Case {
    uint16_t half;
    float value;
  };
  const Case cases[] = {
      {0x3C00, 1.0f}, {0xC000, -2.0f}, {0x8000, -0.0f}, {0x0001, 0.0f}, {0x03FF, 0.0f},
      {0x7C00, 65536.0f}, {0x7FFF, 131008.0f}, {0x0400, std::ldexp(1.0f, -14)},
  };
  for (const Case& c : cases) {
    // Compared as bits, since -0.0 equals 0.0 as a float and a lost sign would go unseen.
    EXPECT_EQ(std::bit_cast<uint32_t>(HudHalfToFloat(c.half)), std::bit_cast<uint32_t>(c.value)) << c.half;
  }
}

}  // namespace
}  // namespace tarn::app
