// The view command natives through the VM's native-call path over a fixture world with two views:
// the entries each command native appends (view 0 for a slot without view), the quad block with
// its defaults and its reference, the map panel message as the six-position call delivers it, the
// clear and rebuild bytes, and the view field natives with free and past-the-count slots.
#include "game/natives/view_command_natives.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "game/app/hud_passes.h"
#include "game/app/map_panel.h"
#include "game/app/view_draw_callbacks.h"
#include "game/app/world_record.h"
#include "game/natives/view_slot_natives.h"
#include "game/render/material_set.h"
#include "game/render/view_record.h"
#include "game/scene/map_overlay_quad.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using app::HudFlagPass;
using app::HudFrameDrawPass;
using app::MapPanelMessage;
using app::MapPanelPass;
using app::PanelOverlayPass;
using app::PanelScenePass;
using app::PanelScenePassB;
using app::ViewDrawCallback;
using app::PanelViewSetup;
using app::PanelViewSetupB;
using app::TexturePass;
using app::HudPassEntry;
using render::ViewRecord;
using orvix::be;

// Gives the tests a world with views in slots 0 and 1 and an empty pass list, so entry indexes
// count from the test's own first call. Natives run through Call with script-style arguments, and
// the results are read straight from guest memory: Entries for the queued passes, V for a view's
// fields.
class ViewCommandNativesTest : public test::WorldNativeTest {
 protected:
  void SetUp() override {
    WorldNativeTest::SetUp();
    *kViewOrderHold = 0;
    // The quad test passes no rectangle in its first call and then expects x0 = -0.5 and z1 = 0.5,
    // the two values stored here.
    At<be<float>>(0x8209ADFC) = -0.5f;
    At<be<float>>(0x82043FAC) = 0.5f;
    // The returned value is the slot number. The tests below write slots 0 and 1 as constants, so
    // creation has to hand them out in this order.
    ASSERT_EQ(Call(TARN_GUEST_ADDRESS(NativeCreateView), {0.0f, 0.0f, 1.0f, 1.0f, 0u, 0u}), 0u);
    ASSERT_EQ(Call(TARN_GUEST_ADDRESS(NativeCreateView), {0.0f, 0.0f, 1.0f, 1.0f, 0u, 0u}), 1u);
    // Must come after the two creations, so that nothing they queued can shift the indexes the
    // tests check.
    World().hud_passes.count = 0;
  }
  // Returns the guest address of the view, read afresh from the slot record. The slot is not
  // checked against the count, so pass 0 or 1 here.
  uint32_t ViewOf(uint32_t slot) {
    return At<app::ViewSlotRecord>(World().view_slots.data + slot * uint32_t(sizeof(app::ViewSlotRecord))).view;
  }
  ViewRecord& V(uint32_t slot) { return At<ViewRecord>(ViewOf(slot)); }
  // Copies the entries by value. A test that queues more has to call it again, since the earlier
  // vector does not grow with the list.
  std::vector<HudPassEntry> Entries() {
    std::vector<HudPassEntry> out;
    for (uint32_t i = 0; i < World().hud_passes.count; ++i) {
      out.push_back(At<HudPassEntry>(World().hud_passes.data + i * uint32_t(sizeof(HudPassEntry))));
    }
    return out;
  }
};

TEST_F(ViewCommandNativesTest, EachCommandNativeAppendsItsEntryInOrder) {
  const uint32_t v1 = ViewOf(1);
  Call(TARN_GUEST_ADDRESS(NativeQueueLayerView), {1u});
  Call(TARN_GUEST_ADDRESS(NativeQueueFrameDraw), {});
  Call(TARN_GUEST_ADDRESS(NativeQueueViewRectA), {1u});
  Call(TARN_GUEST_ADDRESS(NativeQueueViewRectB), {7u});  // no such slot: view 0
  // Arrives as word_b 0x102 and word_c 5: the 2 shows in the low byte of word_b and the third
  // argument has a word of its own.
  Call(TARN_GUEST_ADDRESS(NativeQueueViewParams), {1u, 2u, 5u});
  // Slot 15 holds no view, so panel is 0. The value 0x17F is wider than a byte and has to reach
  // word_b uncut.
  Call(TARN_GUEST_ADDRESS(NativeQueueSceneRender), {15u, 0x17Fu, 9u});
  // The two target calls sit on both sides of 0x20. 0x20 gives word_c 0x80000000, while 0x1F, with
  // all five lower bits set, gives 0.
  Call(TARN_GUEST_ADDRESS(NativeQueueViewTarget), {1u, 0x20u});
  Call(TARN_GUEST_ADDRESS(NativeQueueViewTarget), {1u, 0x1Fu});
  Call(TARN_GUEST_ADDRESS(NativeQueueViewEnd), {});
  Call(TARN_GUEST_ADDRESS(NativeQueueViewDraw), {1u, 3u});
  Call(TARN_GUEST_ADDRESS(NativeQueueViewDraw), {9u, 1u});  // no such slot: view 0
  // Rows follow the order of the calls above, with the fields as callback, panel, word_a, word_b,
  // word_c. The overlay pass carries its view twice, in panel and in word_a.
  const HudPassEntry want[] = {
      {TARN_GUEST_ADDRESS(PanelOverlayPass), v1, v1, 0, 0},
      {TARN_GUEST_ADDRESS(HudFrameDrawPass), 0, 0, 0, 0},
      {TARN_GUEST_ADDRESS(PanelViewSetup), v1, 0, 0, 0},
      {TARN_GUEST_ADDRESS(PanelViewSetupB), 0, 0, 0, 0},
      {TARN_GUEST_ADDRESS(PanelScenePass), v1, 0, 0x102, 5},
      {TARN_GUEST_ADDRESS(PanelScenePassB), 0, 0, 0x17F, 9},
      {TARN_GUEST_ADDRESS(MapPanelPass), v1, 0, 1, 0x80000000u},
      {TARN_GUEST_ADDRESS(MapPanelPass), v1, 0, 1, 0},
      {TARN_GUEST_ADDRESS(HudFlagPass), 0, 0, 0, 0},
      {TARN_GUEST_ADDRESS(ViewDrawCallback), v1, 3, 0, 0},
      {TARN_GUEST_ADDRESS(ViewDrawCallback), 0, 1, 0, 0},
  };
  const std::vector<HudPassEntry> got = Entries();
  // An assert and not an expect, because the loop below indexes want with the size of got.
  ASSERT_EQ(got.size(), std::size(want));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].callback, want[i].callback) << i;
    EXPECT_EQ(got[i].panel, want[i].panel) << i;
    EXPECT_EQ(got[i].word_a, want[i].word_a) << i;
    EXPECT_EQ(got[i].word_b, want[i].word_b) << i;
    EXPECT_EQ(got[i].word_c, want[i].word_c) << i;
  }
}

TEST_F(ViewCommandNativesTest, AQuadBlockTakesItsDefaultsOrTheScriptsValuesAndGoesWithTheClear) {
  const uint32_t object = NewZeroed(sizeof(render::MaterialSet));
  // The set starts with one reference, which stands for its owner. The count then runs 1, 3 after
  // two blocks, and back to 1 after the clear.
  At<render::MaterialSet>(object).count = 1;
  // Zero addresses for the colour, corner and rectangle arguments ask for the defaults. The last
  // argument, 0x101, has to end as aspect_scale 1 and not as the whole word.
  Call(TARN_GUEST_ADDRESS(NativeQueueViewQuad), {0u, object, 0u, 0u, 0u, 0x101u});
  const uint32_t values = NewZeroed(16), corners = NewZeroed(32), rect = NewZeroed(16);
  // The three inputs use distinct values so that a shifted index shows: colours 1 to 4, corners 0
  // to 0.875 in steps of 0.125, rectangle 10 to 13.
  for (uint32_t i = 0; i < 4; ++i) At<be<float>>(values + 4 * i) = float(i + 1);
  for (uint32_t i = 0; i < 8; ++i) At<be<float>>(corners + 4 * i) = float(i) * 0.125f;
  for (uint32_t i = 0; i < 4; ++i) At<be<float>>(rect + 4 * i) = float(i) + 10.0f;
  // Slot 9 has no view, yet the block is still built, queued with panel 0 and counted as a
  // reference.
  Call(TARN_GUEST_ADDRESS(NativeQueueViewQuad), {9u, object, values, corners, rect, 0u});
  EXPECT_EQ(At<render::MaterialSet>(object).count, 3u) << "one reference per block";
  const std::vector<HudPassEntry> e = Entries();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].callback, TARN_GUEST_ADDRESS(TexturePass));
  EXPECT_EQ(e[0].panel, ViewOf(0));
  EXPECT_EQ(e[1].panel, 0u) << "no such slot: view 0";
  // For a texture pass word_a is the guest address of the quad block. The references d and g are
  // read before the clear and not after it.
  const scene::MapOverlayQuad& d = At<scene::MapOverlayQuad>(e[0].word_a);
  EXPECT_EQ(d.material, object);
  EXPECT_EQ(float(d.x0), -0.5f);
  EXPECT_EQ(float(d.z1), 0.5f);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(float(d.colour[i]), 0.0f);
  // The default corners go round the unit square, starting at (0, 0) and ending at (0, 1).
  const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (uint32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(float(d.uv[k][0]), uv[k][0]) << k;
    EXPECT_EQ(float(d.uv[k][1]), uv[k][1]) << k;
  }
  EXPECT_EQ(d.aspect_scale, 1u);
  const scene::MapOverlayQuad& g = At<scene::MapOverlayQuad>(e[1].word_a);
  EXPECT_EQ(float(g.colour[3]), 4.0f);
  // Corner 3 takes floats 6 and 7 of the input, and float 7 is 7 * 0.125 = 0.875.
  EXPECT_EQ(float(g.uv[3][1]), 0.875f);
  EXPECT_EQ(float(g.x0), 10.0f);
  EXPECT_EQ(float(g.z1), 13.0f);

  Call(TARN_GUEST_ADDRESS(NativeClearViewCommands), {});
  EXPECT_EQ(World().hud_passes.count, 0u);
  EXPECT_EQ(World().hud_suspended, 1u) << "the script's own list from now on";
  EXPECT_EQ(At<render::MaterialSet>(object).count, 1u) << "the blocks' references went with them";
}

TEST_F(ViewCommandNativesTest, AForgedObjectQueuesNoQuad) {
  // The address is not zero but lies at the top of the 32-bit range, so a plain null test would
  // let it through.
  Call(TARN_GUEST_ADDRESS(NativeQueueViewQuad), {0u, 0xFFFFFFF0u, 0u, 0u, 0u, 0u});
  EXPECT_EQ(World().hud_passes.count, 0u);
}

TEST_F(ViewCommandNativesTest, AFullHeapQueuesNoQuad) {
  const uint32_t object = NewZeroed(sizeof(render::MaterialSet));
  // The object is allocated first because nothing can be allocated from here on. The heap is
  // released again before the checks.
  ExhaustHeap();
  Call(TARN_GUEST_ADDRESS(NativeQueueViewQuad), {0u, object, 0u, 0u, 0u, 0u});
  ReleaseHeap();
  EXPECT_EQ(World().hud_passes.count, 0u);
  // The count is still the 0 it was created with, so a block that could not be allocated leaves no
  // reference behind.
  EXPECT_EQ(At<render::MaterialSet>(object).count, 0u);
}

TEST_F(ViewCommandNativesTest, TheMapPanelMessageTakesItsTenWordsThroughTheWideCode) {
  // Six integers, then four floats: the floats are packed as halves, two to a word.
  World().hud_passes.count = 0;
  // The view goes in as an address and not as a slot number. Of the other integers only the mode,
  // 1, shows in the checked fields.
  test::CallNativeByNode(vm_, TARN_GUEST_ADDRESS(NativeQueueMapPanelMessage),
                         {0xDEADu, ViewOf(1), 1u, 3u, 4u, 5u, 1.0f, -2.0f, 0.5f, 65504.0f}, script::NativeResultKind::kInt);
  std::vector<HudPassEntry> e = Entries();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].callback, TARN_GUEST_ADDRESS(MapPanelMessage));
  EXPECT_EQ(e[0].panel, ViewOf(1));
  EXPECT_EQ(e[0].word_a, 1u);
  // As half floats 1.0 is 0x3C00 and -2.0 is 0xC000, with the first of the pair in the upper 16
  // bits.
  EXPECT_EQ(uint32_t(e[0].word_b), 0x3C00C000u) << "1.0 and -2.0";
  EXPECT_EQ(uint32_t(e[0].word_c), 0x38007BFFu) << "0.5 and the largest half";
  // A mode other than 1 is 0.
  Call(TARN_GUEST_ADDRESS(NativeQueueMapPanelMessage), {0u, ViewOf(1), 2u, 0u, 0u, 0u, 0.0f, 0.0f, 0.0f, 0.0f});
  e = Entries();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[1].word_a, 0u);
  EXPECT_EQ(e[1].word_b, 0u);
}

TEST_F(ViewCommandNativesTest, RebuildHandsTheListBackToTheWorld) {
  World().hud_suspended = 1;
  World().view_slots_changed = 0;
  *kViewOrderHold = 1;
  // With the hold set, the call still clears hud_suspended but must leave view_slots_changed at 0.
  Call(TARN_GUEST_ADDRESS(NativeRebuildViewCommands), {});
  EXPECT_EQ(World().hud_suspended, 0u);
  EXPECT_EQ(World().view_slots_changed, 0u) << "held";
  *kViewOrderHold = 0;
  Call(TARN_GUEST_ADDRESS(NativeRebuildViewCommands), {});
  EXPECT_GT(World().hud_passes.count, 0u) << "the default passes";
}

TEST_F(ViewCommandNativesTest, ViewFieldNatives) {
  V(0).width = 1280;
  V(0).height = 720;
  // An exact comparison works because the expected value is the same single division, 1280 / 720.
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeGetViewAspect), {0u}), 1280.0f / 720.0f);
  V(0).layers[0] = 4;
  V(0).layers[1] = 9;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetViewByteA), {0u}), 4u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetViewByteB), {0u}), 9u);
  Call(TARN_GUEST_ADDRESS(NativeSetViewFlagA), {0u, 0x100u});
  EXPECT_EQ(V(0).panel_flags & 1u, 0u) << "the low byte: off";
  // The value 2 has bit 0 clear but a nonzero low byte, so the flag is a truth test and not a copy
  // of the bit.
  Call(TARN_GUEST_ADDRESS(NativeSetViewFlagA), {0u, 2u});
  EXPECT_EQ(V(0).panel_flags & 1u, 1u);

  struct Enabled {
    uint32_t before, on, after;
  } enabled[] = {{0x1, 1, 0x1}, {0x0, 1, 0x5}, {0x5, 0, 0x4}, {0x2, 0x101, 0x7}};
  for (const Enabled& c : enabled) {
    V(0).flag_word = c.before;
    Call(TARN_GUEST_ADDRESS(NativeSetViewEnabled), {0u, c.on});
    EXPECT_EQ(V(0).flag_word, c.after) << c.before << " " << c.on;
  }

  const uint32_t block = NewZeroed(64);
  for (uint32_t i = 0; i < 16; ++i) At<be<float>>(block + 4 * i) = float(i) + 0.5f;
  V(0).flag_word = 0;
  V(0).status_a = 0;
  Call(TARN_GUEST_ADDRESS(NativeSetViewMatrix), {0u, block});
  // The first of the sixteen floats lands in tint and the last, 15.5, in ramps[2][4], which pins
  // both ends of the copied range.
  EXPECT_EQ(float(V(0).tint), 0.5f);
  EXPECT_EQ(float(V(0).ramps[2][4]), 15.5f);
  EXPECT_EQ(V(0).status_a, 1u);
  EXPECT_EQ(V(0).flag_word, 2u);
  // Both fields are reset so that the second, identical call shows which of them it writes.
  V(0).status_a = 0;
  V(0).flag_word = 0;
  Call(TARN_GUEST_ADDRESS(NativeSetViewMatrix), {0u, block});
  EXPECT_EQ(V(0).status_a, 0u) << "the same block changes only the flag";
  EXPECT_EQ(V(0).flag_word, 2u);

  Call(TARN_GUEST_ADDRESS(NativeSetViewPair), {0u, 0xABCDu, 1u, 2.5f});
  // Pairs are 8 bytes each and start at resource_word, so pair 1 lies 8 bytes further on.
  const uint32_t pair1 = ViewOf(0) + uint32_t(offsetof(ViewRecord, resource_word)) + 8;
  EXPECT_EQ(At<ViewPair>(pair1).value, 0xABCDu);
  EXPECT_EQ(float(At<ViewPair>(pair1).f), 2.5f);
  // Pair 255 would lie 255 * 8 = 2040 bytes past resource_word. The bytes of view 1 are kept to
  // show that the call does not write into that record.
  const std::vector<uint8_t> before(&At<uint8_t>(ViewOf(1)), &At<uint8_t>(ViewOf(1)) + sizeof(ViewRecord));
  Call(TARN_GUEST_ADDRESS(NativeSetViewPair), {0u, 0xFFFFFFFFu, 255u, 1.0f});  // past the record
  EXPECT_EQ(std::vector<uint8_t>(&At<uint8_t>(ViewOf(1)), &At<uint8_t>(ViewOf(1)) + sizeof(ViewRecord)), before);
  Call(TARN_GUEST_ADDRESS(NativeSetViewValueA), {0u, 0.25f});
  Call(TARN_GUEST_ADDRESS(NativeSetViewValueB), {0u, 0.75f});
  EXPECT_EQ(float(V(0).overlay_level), 0.25f);
  EXPECT_EQ(float(V(0).fade), 0.75f);

  // Slot 2 is the first one past the two views. The getters have to answer 0, and the setters have
  // to return without a view to write to.
  for (const uint32_t bad : {2u, 15u, 255u}) {
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeGetViewAspect), {bad}), 0.0f);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetViewByteA), {bad}), 0u);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetViewByteB), {bad}), 0u);
    Call(TARN_GUEST_ADDRESS(NativeSetViewFlagA), {bad, 1u});
    Call(TARN_GUEST_ADDRESS(NativeSetViewEnabled), {bad, 1u});
    Call(TARN_GUEST_ADDRESS(NativeSetViewMatrix), {bad, block});
    Call(TARN_GUEST_ADDRESS(NativeSetViewPair), {bad, 1u, 0u, 1.0f});
    Call(TARN_GUEST_ADDRESS(NativeSetViewValueA), {bad, 1.0f});
  }
}

}  // namespace
}  // namespace tarn::natives
