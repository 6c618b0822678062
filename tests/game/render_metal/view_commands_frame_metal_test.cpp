// What a script asks of the views and the render layers reaches the next frame on the Metal
// plug-in: the script makes a layer and lends it the current target's depth, makes a view over
// the layer's pixel area, queues the view's set-up, an overlay quad and the end pass, and posts
// an object command; the frame applies the command and runs the view commands in order, and the
// stand-in receives the quad as a four-vertex strip laid out by the view's aspect.
#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "game/app/hud_passes.h"
#include "game/app/world_record.h"
#include "game/core/game_clock.h"
#include "game/natives/object_command_natives.h"
#include "game/natives/render_layer_natives.h"
#include "game/natives/view_command_natives.h"
#include "game/natives/view_slot_natives.h"
#include "game/objects/frame_arena.h"
#include "game/render/device_record.h"
#include "game/render/frame_hooks.h"
#include "game/render/material_param_block.h"
#include "game/render/material_record.h"
#include "game/render/material_set.h"
#include "game/render/object_lights.h"
#include "game/render/present_parameters.h"
#include "game/render/render_frame_arena.h"
#include "game/render/render_layer_table.h"
#include "game/render/view_record.h"
#include "game/scene/map_draws.h"
#include "game/scene/map_overlay_quad.h"
#include "game/scene/map_view_draw.h"
#include "tests/game/render_metal/scene_draw_metal_fixture.h"
#include "tests/support/native_fixture.h"

namespace tarn::scene {
namespace {

using namespace natives;
using orvix::be;

// Serves both as the size of the command buffer and as the arena's limit, so the two agree. The
// first test posts a single object command into it.
constexpr uint32_t kCommandBytes = 256;
constexpr uint8_t kVectorParamType = 6;  // the parameter type of the object vector's command

// The natives and the frame meet only through globals: the layer table, the frame arena, the
// clock, the current world and the renderer. The fixture points each of them at zeroed guest
// records before a test and puts back or clears the pointers afterwards.
class ViewCommandsFrameMetalTest : public render::test::SceneDrawMetalTest {
 protected:
  // A fatal failure in the base set-up only returns from that function, so it is checked here
  // before the device record is dereferenced.
  void SetUp() override {
    SceneDrawMetalTest::SetUp();
    if (HasFatalFailure()) return;
    // Sized one past the quad's declaration index, which makes that index the last valid one.
    NewDeclarationTable(*render::g_device_record_pointer, kMapQuadDeclaration + 1);
    render::ObjectLightsStaticInit();
    Renderer().ambient = Zeroed(sizeof(app::WorldColourRecord));
    *render::g_renderer = renderer_;
    // The material starts with one reference. A queued quad raises the count to 2, and giving the
    // reference back returns it to 1, which is how the tests follow ownership.
    material_ = ReadyExportingObject(1);
    At<render::MaterialSet>(material_).count = 1;

    saved_table_ = *render::g_layer_table;
    table_ = Zeroed(sizeof(render::RenderLayerTable));
    *render::g_layer_table = table_;
    render::DeviceRecord& d = At<render::DeviceRecord>(*render::g_device_record_pointer);
    // Parameters already present are kept. The fallback size has an aspect of 1280 / 720, about
    // 1.78, which differs from the 2.0 of the 64 by 32 layer, so a quad laid out by the back
    // buffer instead of the view would show in the vertices.
    if (d.present_parameters == 0) {
      const uint32_t parameters = Zeroed(sizeof(render::PresentParameters));
      At<render::PresentParameters>(parameters).back_buffer_width = 1280;
      At<render::PresentParameters>(parameters).back_buffer_height = 720;
      d.present_parameters = parameters;
    }
    saved_arena_ = *render::g_render_frame_arena;
    arena_ = Zeroed(sizeof(render::RenderFrameArena));
    // The arena is zeroed, so its cursor starts at 0 and the whole buffer is free.
    At<render::RenderFrameArena>(arena_).command_base = Zeroed(kCommandBytes);
    At<render::RenderFrameArena>(arena_).command_limit = kCommandBytes;
    *render::g_render_frame_arena = arena_;

    clock_ = Zeroed(sizeof(core::GameClock));
    At<core::GameClock>(clock_).frame_delta = 1.0f / 60.0f;
    *core::g_game_clock = clock_;
    *kViewOrderHold = 0;
    world_ = Zeroed(sizeof(app::WorldRecord));
    *app::kCurrentWorld = world_;
  }
  void TearDown() override {
    *app::kCurrentWorld = 0;
    *core::g_game_clock = 0;
    *render::g_render_frame_arena = saved_arena_;
    // TearDown also runs after a SetUp that returned early, and then there is no table to free.
    if (table_ != 0) render::RenderLayerTableFree(table_);
    *render::g_layer_table = saved_table_;
    *render::g_renderer = 0;
    SceneDrawMetalTest::TearDown();
  }

  // Calls the native through its guest address. Integers and floats can be mixed in one argument
  // list, as the view's creation does.
  static uint32_t Native(uint32_t routine, std::vector<tarn::test::NativeArg> args) {
    return tarn::test::CallNative(routine, args);
  }
  // Writes the values as consecutive big-endian floats in guest memory and returns the address of
  // the first. For {1, 2, 3, 4} that is 16 bytes, with the 3 at offset 8.
  uint32_t Floats(std::vector<float> values) {
    const uint32_t at = Zeroed(uint32_t(4 * values.size()));
    for (size_t i = 0; i < values.size(); ++i) At<be<float>>(at + 4 * uint32_t(i)) = values[i];
    return at;
  }
  app::WorldRecord& World() { return At<app::WorldRecord>(world_); }
  // Turns a slot number, as the natives hand it out, into the address of its view record. The slot
  // is not checked against the array, so it must come from a successful creation.
  uint32_t ViewOf(uint32_t slot) {
    return At<app::ViewSlotRecord>(World().view_slots.data + slot * uint32_t(sizeof(app::ViewSlotRecord))).view;
  }
  uint32_t Commands() { return world_ + uint32_t(offsetof(app::WorldRecord, hud_passes)); }

  // The frame's part of what the scripts asked: the object commands applied, then the view
  // commands run; the draws that reached the stand-in.
  std::vector<render::test::PrimitiveDraw> NextFrame() {
    // Applied outside the recording, so the result holds only draws made by the pass list.
    objects::MaterialCommandsApply(arena_);
    return render::test::PrimitiveDrawsOf(Recorded([&] { app::HudPassListExecute(world_, Commands()); }));
  }

  uint32_t world_ = 0, material_ = 0, table_ = 0, saved_table_ = 0, arena_ = 0, saved_arena_ = 0, clock_ = 0;
};

TEST_F(ViewCommandsFrameMetalTest, AScriptsViewQuadAndObjectCommandReachTheNextFrame) {
  // The script.
  const uint32_t layer = Native(TARN_GUEST_ADDRESS(NativeCreateRenderLayer), {64u, 32u, 0u, 0u, 0u});
  ASSERT_EQ(layer, 0u);
  // Layer 0 is a real layer, so "none" is answered with 255. After the switch the same query gives
  // the layer's own number.
  ASSERT_EQ(Native(TARN_GUEST_ADDRESS(NativeGetLayerWithDepth), {layer}), 255u);
  Native(TARN_GUEST_ADDRESS(NativeSwitchRenderLayer), {255u, layer});  // the current target's depth
  EXPECT_EQ(Native(TARN_GUEST_ADDRESS(NativeGetLayerWithDepth), {layer}), layer);
  const uint32_t slot = Native(TARN_GUEST_ADDRESS(NativeCreateView), {0.0f, 0.0f, 1.0f, 1.0f, 0u, 0u});
  ASSERT_EQ(slot, 0u);
  // Gives the view the layer's 64 by 32 pixels, and with them the aspect of 2 that the quad's x is
  // scaled by.
  ASSERT_EQ(Native(TARN_GUEST_ADDRESS(NativeSetViewAreaLayer), {slot, layer}), 1u);
  Native(TARN_GUEST_ADDRESS(NativeQueueViewRectA), {slot});
  const uint32_t colour = Floats({0.25f, 0.5f, 0.75f, 1.0f});
  // Four (u, v) pairs, where pair n is (10 + n, 20 + n), so each fetched vertex shows which pair
  // it was given.
  const uint32_t corners = Floats({10, 20, 11, 21, 12, 22, 13, 23});
  const uint32_t rect = Floats({1.0f, 2.0f, 3.0f, 4.0f});
  Native(TARN_GUEST_ADDRESS(NativeQueueViewQuad), {slot, material_, colour, corners, rect, 1u});  // x by aspect
  Native(TARN_GUEST_ADDRESS(NativeQueueViewEnd), {});
  // The object is a material set at its start with a material record at the parameter block's
  // offset, where the applied vector is looked up later.
  const uint32_t object = Zeroed(render::kEngineObjectParamBlock + uint32_t(sizeof(render::MaterialRecord)));
  At<render::MaterialSet>(object).count = 1;
  Native(TARN_GUEST_ADDRESS(NativeSetObjectVector), {object, -3.0f, 4.0f, 9.0f});
  EXPECT_EQ(At<render::MaterialSet>(object).count, 2u) << "the command holds the object";
  // The set-up, the quad and the end pass. The object command is not among them, because it waits
  // in the frame arena.
  ASSERT_EQ(World().hud_passes.count, 3u);
  EXPECT_EQ(At<render::MaterialSet>(material_).count, 2u) << "the quad holds its material";

  // The next frame.
  const std::vector<render::test::PrimitiveDraw> draws = NextFrame();
  // The lookup gives 0 when the block has no element of this type, so the assertion has to come
  // before the payload is read. The script passed three components; the fourth reads back as 1.
  const uint32_t element = render::FindElementAt24(object + render::kEngineObjectParamBlock, kVectorParamType);
  ASSERT_NE(element, 0u) << "the object command was applied";
  const float vector[4] = {-3.0f, 4.0f, 9.0f, 1.0f};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(float(At<be<float>>(render::ParamElementPayload(element) + 4 * i)), vector[i]) << i;
  }
  EXPECT_EQ(At<render::MaterialSet>(object).count, 1u) << "and its reference given back";
  // Applying the commands rewinds the buffer to its start.
  EXPECT_EQ(At<render::FrameArena>(arena_).command_cursor, 0u);

  const uint32_t view = ViewOf(slot);
  EXPECT_EQ(app::g_hud_pass_state->current_panel, view) << "the view's set-up ran first";
  const render::RendererRect& pixels = Renderer().pixel_rect;
  EXPECT_EQ(uint32_t(pixels.width), 64u) << "the layer's pixel area";
  EXPECT_EQ(uint32_t(pixels.height), 32u);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].type, MTL::PrimitiveTypeTriangleStrip);
  EXPECT_EQ(draws[0].count, 4u);
  EXPECT_FALSE(draws[0].indexed);
  const std::vector<float> v = Fetched(kQuadCorners, sizeof(MapQuadVertex));
  // Four vertices of 14 floats each.
  ASSERT_EQ(v.size(), 56u);
  // x times the view's aspect, 64 / 32; corners in strip order, their (u, v) in record order 0, 3, 1, 2.
  const float xz[4][2] = {{2, 2}, {2, 4}, {6, 2}, {6, 4}};
  // Strip vertex 1, for example, takes pair 3 and so carries (13, 23), at x = 1 * 2 and z = 4.
  const uint32_t corner[4] = {0, 3, 1, 2};
  for (uint32_t c = 0; c < kQuadCorners; ++c) {
    SCOPED_TRACE(c);
    // Within a vertex, floats 0 and 2 are x and z, 6 to 9 the colour, and 10 and 11 the (u, v)
    // pair. The values are exact in binary, so plain equality is enough.
    const float* f = &v[14 * c];
    EXPECT_EQ(f[0], xz[c][0]);
    EXPECT_EQ(f[2], xz[c][1]);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(f[6 + i], 0.25f * float(i + 1));
    EXPECT_EQ(f[10], float(10 + corner[c]));
    EXPECT_EQ(f[11], float(20 + corner[c]));
  }
  EXPECT_EQ(Renderer().hud_drawn, 1) << "the end pass ran after the quad";
}

// The set-up of a view with zero width stops the list, so neither the quad nor the end pass behind
// it runs: nothing is drawn and hud_drawn stays 0.
TEST_F(ViewCommandsFrameMetalTest, AViewWithoutPixelsEndsTheChainBeforeItsQuad) {
  const uint32_t slot = Native(TARN_GUEST_ADDRESS(NativeCreateView), {0.0f, 0.0f, 1.0f, 1.0f, 0u, 0u});
  ASSERT_EQ(slot, 0u);
  ASSERT_EQ(uint32_t(At<render::ViewRecord>(ViewOf(slot)).width), 0u) << "no active view to take an area from";
  Native(TARN_GUEST_ADDRESS(NativeQueueViewRectA), {slot});
  // Colour and corners are passed as 0. The same arguments draw four vertices further down, so
  // null here is not what keeps the quad away.
  Native(TARN_GUEST_ADDRESS(NativeQueueViewQuad), {slot, material_, 0u, 0u, Floats({1, 2, 3, 4}), 0u});
  Native(TARN_GUEST_ADDRESS(NativeQueueViewEnd), {});
  EXPECT_TRUE(NextFrame().empty());
  EXPECT_EQ(Renderer().hud_drawn, 0);

  // Cleared and queued again over a view with pixels, the same quad draws.
  Native(TARN_GUEST_ADDRESS(NativeClearViewCommands), {});
  EXPECT_EQ(At<render::MaterialSet>(material_).count, 1u) << "the clear gave the quad's reference back";
  const uint32_t layer = Native(TARN_GUEST_ADDRESS(NativeCreateRenderLayer), {16u, 16u, 0u, 0u, 0u});
  ASSERT_EQ(Native(TARN_GUEST_ADDRESS(NativeSetViewAreaLayer), {slot, layer}), 1u);
  Native(TARN_GUEST_ADDRESS(NativeQueueViewRectA), {slot});
  Native(TARN_GUEST_ADDRESS(NativeQueueViewQuad), {slot, material_, 0u, 0u, Floats({1, 2, 3, 4}), 0u});
  // No end pass was queued this time, and the quad is drawn without it.
  const std::vector<render::test::PrimitiveDraw> draws = NextFrame();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].count, 4u);
}

}  // namespace
}  // namespace tarn::scene
