/*
 * Draws secondary views and video feeds from HUD pass records, and queues map panel rectangles for
 * the renderer. Registration appends a record that names the view callback; when called, that
 * callback opens the view's layer, draws the view and closes the layer. The feed callback renders
 * the scene on its due frames and then ends a layer. The two callbacks communicate through the
 * shared draw state, whose flags hold only around the draw they describe, so the order of setting
 * and clearing them matters.
 */
#include "game/scene/scene_frame.h"
#include "game/core/step_order_log.h"
#include "game/app/view_draw_callbacks.h"

#include "bridge/guest_function.h"
#include "bridge/guest_thread.h"
#include "game/app/hud_passes.h"
#include "game/app/map_tree.h"
#include "game/app/world_record.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/core/short_array.h"
#include "game/render/frame_hooks.h"
#include "game/render/map_render.h"
#include "game/render/render_core_setup.h"
#include "game/render/render_layer_table.h"
#include "game/render/renderer.h"
#include "game/render/view_rect.h"
#include "game/render/view_record.h"
#include "resolve_probe.h"

namespace tarn::app {

bridge::PlacedGuestGlobal<ViewDrawState> g_view_draw_state{"app.view_draw_state"};

namespace {

using core::GuestRef;

orvix::RepeatedLine g_feed_period_line;

HudPassEntry& Record(uint32_t record) { return GuestRef<HudPassEntry>(record); }
render::ViewRecord& View(uint32_t view) { return GuestRef<render::ViewRecord>(view); }

// Both draw callbacks call this before drawing, so that the renderer carries the lighting colour
// of the owner whose view is being drawn and not one left by another.
void HandOverSceneWord(uint32_t renderer, uint32_t owner) {
  GuestRef<render::SceneRenderer>(renderer).scene_word = GuestRef<WorldRecord>(owner).lighting.colour;
}

}  // namespace

bool ViewDrawCallbackRegister(uint32_t owner, uint32_t view, uint32_t draw_flags, uint32_t list) {
  const uint32_t target = list != 0 ? list : owner + uint32_t(offsetof(WorldRecord, hud_passes));
  const uint32_t record = HudPassListAppend(target);
  if (record == 0) return false;
  // The view goes into the field read back as panel and the draw flags into word_a; the two zeros
  // are the render flags and argument, which the view callback does not use.
  Record(record) = {TARN_GUEST_ADDRESS(ViewDrawCallback), view, draw_flags, 0, 0};
  // Appended past the frame's present, it would draw into the next frame before its clear: the
  // world's rebuild places it over the world instead.
  if (list == 0) GuestRef<WorldRecord>(owner).view_slots_changed = 1;
  return true;
}

uint32_t ViewDrawCallback(uint32_t owner, uint32_t record, uint32_t enabled) {
  const uint32_t renderer = *render::g_renderer;
  // Only the low byte of enabled counts, so 0x100 is treated as disabled.
  if ((enabled & 0xFF) == 0 || renderer == 0) return 0;
  HandOverSceneWord(renderer, owner);
  const HudPassEntry& r = Record(record);
  const uint32_t view = r.panel, flags = r.word_a;
  if (view == 0 || flags == 0) return 0;
  ViewDrawState& s = *g_view_draw_state;
  // With 0 here, a feed that runs during this draw ends layers[0], the same layer that is begun
  // below.
  s.layer_select = 0;
  const render::ViewRecord& v = View(view);
  if (render::ViewPixelSize(v.width_fraction, v.width) == 0) return 0;
  if (render::ViewPixelSize(v.height_fraction, v.height) == 0) return 0;
  const uint8_t layer = v.layers[0];
  if (layer != render::kNoLayer) {
    core::StepOrderLogStep("RenderLayerBegin", uint32_t(*render::g_layer_table), layer);
    render::RenderLayerBegin(*render::g_layer_table, layer);
  }
  render::ComputeViewRect(view, v.render_record);
  // Any nonzero flags word lets the view draw, but only bit 0 is passed on: flags of 2 draw with
  // 0. A feed callback reads draw_flag to decide whether to strip the map bits from its scene
  // flags.
  s.draw_flag = uint8_t(flags & 1);
  core::StepOrderLogStep("ViewSceneDraw", renderer, view, flags & 1);
  render::ViewSceneDraw(renderer, view, flags & 1);
  // Cleared straight after the draw, so that a feed run later keeps its map bits.
  s.draw_flag = 0;
  if (layer != render::kNoLayer) {
    core::StepOrderLogStep("RenderLayerEnd", uint32_t(*render::g_layer_table));
    render::RenderLayerEnd(*render::g_layer_table);
  }
  return 1;
}
TARN_GUEST_FUNCTION(ViewDrawCallback);

uint32_t ViewFeedDrawCallback(uint32_t owner, uint32_t record, uint32_t enabled) {
  if ((enabled & 0xFF) == 0) return 0;
  const HudPassEntry& r = Record(record);
  const uint32_t view = r.panel, renderer = *render::g_renderer;
  if (view == 0 || renderer == 0) return 1;
  render::ViewRecord& v = View(view);
  const uint32_t period = MapPeriod(v.feed_period, g_feed_period_line, "video feed");
  // A period of 4 renders on frames 0, 4 and 8. The frames between still answer 1, but leave the
  // draw state, the feed counters and the layer untouched.
  if (core::GameClockFrameCounter() % period != 0) return 1;
  ViewDrawState& s = *g_view_draw_state;
  s.feed_in_progress = uint8_t(v.feed_kind & 1);
  HandOverSceneWord(renderer, owner);
  const uint32_t flags = r.word_b;
  // The masked copy serves the scene render alone; the map refresh test further down reads the
  // record's unmasked flags, so the mask cannot suppress it.
  const uint32_t scene_flags = s.draw_flag != 0 ? flags & ~kSceneFlagMapMask : flags;
  core::StepOrderLogStep("RenderScene", renderer, uint32_t(r.word_c), scene_flags);
  scene::RenderScene(renderer, r.word_c, scene_flags);
  render::FrameEntry(renderer);
  for (auto& counter : v.feed_counters) counter = 0;
  s.feed_in_progress = 0;
  s.second_feed = 0;
  if ((flags & kFeedRefreshesMap) != 0 &&
      GuestRef<render::SceneRenderer>(renderer).query_channel != render::kMainViewChannel) {
    MapTreeRefresh(owner);
  }
  // The layer ended here is not begun in this callback; layer_select decides whether it is the
  // view's first or second one.
  const uint8_t layer = v.layers[s.layer_select != 0 ? 1 : 0];
  if (layer != render::kNoLayer) {
    core::StepOrderLogStep("RenderLayerEnd", uint32_t(*render::g_layer_table));
    render::RenderLayerEnd(*render::g_layer_table);
  }
  return 1;
}
TARN_GUEST_FUNCTION(ViewFeedDrawCallback);

// Each path returns enabled unchanged, including those that queue nothing, so the next receiver
// sees the same value.
uint32_t MapPanelMessage(uint32_t, uint32_t message, uint32_t enabled) {
  if ((enabled & 0xFF) == 0) return enabled;
  const bridge::GuestThread thread = bridge::CurrentGuestThread();
  orvix::ppc::Register r1{}, r4{}, r5{};
  r1.u64 = thread.ctx != nullptr ? thread.ctx->r1.u64 : 0;
  r4.u64 = message;
  r5.u64 = enabled;
  // Runs before the message is read, so changes it makes to the record in guest memory take effect
  // below, while changes to these register copies are not read back.
  TarnMapPanelMessage(r1, r4, r5);
  const HudPassEntry& m = Record(message);
  const uint32_t corner0 = m.word_b, corner1 = m.word_c;  // x in the high half, y in the low
  const uint32_t target = m.panel, renderer = *render::g_renderer;
  if (target == 0 || renderer == 0) return enabled;
  const uint32_t rect = render::ShortArrayPush192(renderer + uint32_t(offsetof(render::SceneRenderer, map_rect_list)));
  if (rect == 0) return enabled;
  render::PanelRectRecord& p = GuestRef<render::PanelRectRecord>(rect);
  // A corner word of 0x3C004000 splits into 0x3C00 for x and 0x4000 for y, and each half is
  // converted separately.
  p.x0 = HudHalfToFloat(uint16_t(corner0 >> 16));
  p.y0 = HudHalfToFloat(uint16_t(corner0));
  p.x1 = HudHalfToFloat(uint16_t(corner1 >> 16));
  p.y1 = HudHalfToFloat(uint16_t(corner1));
  p.flag = uint8_t(m.word_a & 1);
  p.target = target;
  return enabled;
}
TARN_GUEST_FUNCTION(MapPanelMessage);

}  // namespace tarn::app
