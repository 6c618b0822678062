#include "game/scene/scene_frame.h"
#include "game/app/hud_passes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/step_order_log.h"
#include "game/app/map_panel.h"
#include "game/app/map_tree.h"
#include "game/app/view_draw_callbacks.h"
#include "game/app/world_create.h"
#include "game/app/world_record.h"
#include "game/render/render_frame_arena.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/short_array.h"
#include "game/render/device_record.h"
#include "game/render/frame_hooks.h"
#include "game/render/frame_step_records.h"
#include "game/render/map_render.h"
#include "game/scene/query_channels.h"
#include "game/render/material_set.h"
#include "game/render/renderer.h"
#include "game/render/view_rect.h"
#include "game/render/view_record.h"
#include "game/scene/meshgroups/mesh_group_list.h"
#include "game/ui/element_framework.h"
#include "orvix/console/graphics.h"

namespace tarn::app {

bridge::PlacedGuestGlobal<HudPassState> g_hud_pass_state{"app.hud_pass_state"};

namespace {

using core::GuestRef;

orvix::RepeatedLine g_panel_period_line;

constexpr uint32_t kHalfMagnitudeLimit = 0x7FFF;
constexpr float kHalfLargest = 65504.0f;
constexpr uint32_t kHalfNormalExponent = 113;   // single-precision biased exponents from here are normal
constexpr uint32_t kHalfDenormalExponent = 82;  // from here to 112 denormal
constexpr uint32_t kHalfExponentRebias = 112;
constexpr uint32_t kHalfImplicitBit = 0x400;
constexpr uint32_t kHalfToSingleBias = 0x38000000;

HudPassEntry& Entry(uint32_t entry) { return GuestRef<HudPassEntry>(entry); }
render::ViewRecord& Panel(uint32_t panel) { return GuestRef<render::ViewRecord>(panel); }
uint32_t Renderer() { return *render::g_renderer; }
uint32_t OwnList(uint32_t world, uint32_t list) {
  return list != 0 ? list : world + uint32_t(offsetof(WorldRecord, hud_passes));
}

bool Append(uint32_t list, uint32_t callback, uint32_t panel, uint32_t a, uint32_t b, uint32_t c) {
  const uint32_t entry = HudPassListAppend(list);
  if (entry == 0) return false;
  Entry(entry) = {callback, panel, a, b, c};
  return true;
}

// Both view set-up passes: clears the flags, then a panel that is due becomes the current one;
// 0 when its pixel size is 0, else its rectangle and camera become the renderer's.
uint32_t ViewSetup(uint32_t entry, bool first) {
  HudPassState& s = *g_hud_pass_state;
  s.panel_marker = 0;
  s.map_panel_mask = 0;
  const uint32_t panel = Entry(entry).panel;
  // The second pass has no null test on the console; a null panel would be read through.
  if (panel == 0) return 0;
  if (!PanelDue(panel)) return 1;
  s.current_panel = panel;
  const render::ViewRecord& p = Panel(panel);
  if (first && (p.flags & render::PanelBuildBits::kMarker) != 0) s.panel_marker = 1;
  const uint16_t width = render::ViewPixelSize(p.width_fraction, p.width);
  const uint16_t height = render::ViewPixelSize(p.height_fraction, p.height);
  if (width == 0 || height == 0) return 0;
  render::ComputeViewRect(panel, p.render_record);
  return 1;
}

// A page on either of the interface owner's draw layers.
bool InterfacePageOnLayer() {
  const uint32_t owner = *render::g_element_owner;
  if (owner == 0) return false;
  return ui::ElementLayerCount(owner + uint32_t(offsetof(render::ElementOwner, base_draw_layer))) != 0 ||
         ui::ElementLayerCount(owner + uint32_t(offsetof(render::ElementOwner, top_draw_layer))) != 0;
}

// The scene of a panel's scene pass: word B's flags (0x10 left out while the map-panel mask is
// set), word C's argument, the world's scene word handed to the renderer; then the frame entry.
void PanelSceneRender(uint32_t world, uint32_t entry, uint32_t renderer) {
  const HudPassEntry& e = Entry(entry);
  GuestRef<render::SceneRenderer>(renderer).scene_word = GuestRef<WorldRecord>(world).lighting.colour;
  const uint32_t flags = e.word_b;
  const uint32_t scene_flags = g_hud_pass_state->map_panel_mask != 0 ? flags & ~kSceneFlagMapMask : flags;
  core::StepOrderLogStep("RenderScene", renderer, uint32_t(e.word_c), scene_flags);
  scene::RenderScene(renderer, e.word_c, scene_flags);
  render::FrameEntry(renderer);
}

// The secondary views' draws registered on the world's list (ViewDrawCallback and
// ViewFeedDrawCallback records) with the map pass queued for each view they draw, in the list's
// order: a rebuild keeps them, where the fixed sequence would drop them.
std::vector<HudPassEntry> SecondaryViewDraws(const core::ShortArray& list) {
  const uint32_t count = std::min<uint32_t>(list.count, list.capacity);
  const uint32_t draw = TARN_GUEST_ADDRESS(ViewDrawCallback), feed = TARN_GUEST_ADDRESS(ViewFeedDrawCallback);
  const uint32_t map = TARN_GUEST_ADDRESS(MapPanelPass);
  std::vector<uint32_t> drawn;
  for (uint32_t i = 0; i < count; ++i) {
    const HudPassEntry& e = Entry(list.data + i * uint32_t(sizeof(HudPassEntry)));
    if (e.callback == draw || e.callback == feed) drawn.push_back(e.panel);
  }
  std::vector<HudPassEntry> kept;
  for (uint32_t i = 0; i < count && !drawn.empty(); ++i) {
    const HudPassEntry& e = Entry(list.data + i * uint32_t(sizeof(HudPassEntry)));
    const bool views_map = e.callback == map && std::find(drawn.begin(), drawn.end(), e.panel) != drawn.end();
    if (e.callback == draw || e.callback == feed || views_map) kept.push_back(e);
  }
  return kept;
}

uint32_t ChannelPair(uint32_t renderer, uint32_t channel) {
  return renderer + uint32_t(offsetof(render::SceneRenderer, channel_lists)) +
         channel * uint32_t(sizeof(render::ChannelLists));
}

}  // namespace

bool PanelDue(uint32_t panel) {
  const uint32_t period = MapPeriod(Panel(panel).update_period, g_panel_period_line, "panel update");
  return core::GameClockFrameCounter() % period == 0;
}

uint32_t HudPassListAppend(uint32_t list) { return core::ShortArrayAppend(list, sizeof(HudPassEntry)); }

void HudPassListReset(uint32_t world) {
  core::ShortArray& list = GuestRef<WorldRecord>(world).hud_passes;
  const uint32_t texture_pass = TARN_GUEST_ADDRESS(TexturePass);
  const uint32_t count = std::min<uint32_t>(list.count, list.capacity);
  for (uint32_t i = 0; i < count; ++i) {
    HudPassEntry& e = Entry(list.data + i * uint32_t(sizeof(HudPassEntry)));
    const uint32_t block = e.word_a;
    if (e.callback != texture_pass || block == 0) continue;
    orvix::be<uint32_t>& object = GuestRef<orvix::be<uint32_t>>(block);
    if (object != 0) render::RefObjectRelease(object);
    object = 0;
    core::HeapFreeLocked(block);
    e.word_a = 0;
  }
  list.count = 0;
}

void HudPassListBuild(uint32_t world) {
  WorldRecord& w = GuestRef<WorldRecord>(world);
  const uint32_t slots = w.view_slots.data, count = std::min(w.view_slots.count, w.view_slots.capacity);
  if (w.hud_suspended == 1 || w.view_slots_changed == 0 || count == 0 || slots == 0) return;
  const auto slot_panel = [&](uint32_t k) {
    return uint32_t(GuestRef<ViewSlotRecord>(slots + k * uint32_t(sizeof(ViewSlotRecord))).view);
  };
  const uint32_t first = slot_panel(0);
  if (first == 0) return;
  render::ViewRecord& p0 = Panel(first);
  p0.flags = uint8_t((p0.flags & ~render::PanelBuildBits::kCleared) | render::PanelBuildBits::kSet);
  uint32_t focus = kNoFocus;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t panel = slot_panel(k);
    if (panel != 0 && (Panel(panel).flags & render::ViewFlagBits::kActive) != 0) focus = k;
  }
  const std::vector<HudPassEntry> views = SecondaryViewDraws(w.hud_passes);
  HudPassListReset(world);
  const uint32_t f = focus < count ? slot_panel(focus) : 0;
  if (f != 0) Panel(f).panel_flags = uint8_t(Panel(f).panel_flags | render::PanelFlagBits::kFocus);
  const uint32_t list = OwnList(world, 0);
  // An entry the list cannot take is skipped; the walk runs what it holds.
  Append(list, TARN_GUEST_ADDRESS(PanelViewSetup), f, 0, 0, 0);
  Append(list, TARN_GUEST_ADDRESS(MapPanelPass), f, 0, 1, kMapPanelWordC);
  Append(list, TARN_GUEST_ADDRESS(PanelScenePassB), f, 0, kPanelSceneFlags, 0);
  Append(list, TARN_GUEST_ADDRESS(GuestReturnOne), f, 0, 0, 0);
  HudPassAddOverlay(world, f, f, list);
  Append(list, TARN_GUEST_ADDRESS(PanelViewSetupB), f, 0, 0, 0);
  Append(list, TARN_GUEST_ADDRESS(HudFlagPass), 0, 0, 0, 0);
  Append(list, TARN_GUEST_ADDRESS(PanelScenePass), f, 0, 0, 0);
  // Once the focus panel's passes are done (a view's map pass sets the map camera they draw under),
  // before the frame is presented.
  for (const HudPassEntry& e : views) Append(list, e.callback, e.panel, e.word_a, e.word_b, e.word_c);
  Append(list, TARN_GUEST_ADDRESS(HudFrameDrawPass), 0, 0, 0, 0);
  w.view_slots_changed = 0;
  // Before the renderer starts there is no device record to tell.
  if (const uint32_t device_record = *render::g_device_record_pointer) {
    core::GuestRef<render::DeviceRecord>(device_record).hud_built = 1;
  }
}

void HudPassListExecute(uint32_t world, uint32_t list) {
  if (const uint32_t list = GuestRef<WorldRecord>(world).batch_mesh; list != 0) {
    scene::MeshGroupListReleaseStep(list, false);
  }
  HudPassState& s = *g_hud_pass_state;
  if (s.busy != 0) return;
  const uint32_t current = *kCurrentWorld;
  s.world_paused = current != 0 && GuestRef<WorldRecord>(current).step_hold != 0 ? 1 : 0;
  s.busy = 1;
  const uint32_t count = GuestRef<core::ShortArray>(list).count;
  if (count != 0) {
    HudClockStep(world, 1);
    uint32_t chain = 1;
    for (uint32_t i = 0; i < count; ++i) {
      // A callback may append (moving the storage) or reset the list: read it again each time.
      const core::ShortArray& a = GuestRef<core::ShortArray>(list);
      if (i >= a.capacity) break;
      const uint32_t entry = a.data + i * uint32_t(sizeof(HudPassEntry));
      const uint32_t callback = Entry(entry).callback;
      if (callback == 0) continue;
      chain = bridge::GuestInvoke<uint32_t>(callback, world, entry, chain);
    }
  }
  s.world_paused = 0;
  s.busy = 0;
}

bool HudPassAddMapPanel(uint32_t world, uint32_t panel, uint32_t, uint32_t list, uint32_t option) {
  return Append(OwnList(world, list), TARN_GUEST_ADDRESS(MapPanelPass), panel, 0, 1,
                (option & kMapPanelOption) != 0 ? kMapPanelWordC : 0);
}

bool HudPassAddOverlay(uint32_t world, uint32_t panel, uint32_t second, uint32_t list) {
  return Append(OwnList(world, list), TARN_GUEST_ADDRESS(PanelOverlayPass), panel, second, 0, 0);
}

bool HudPassAddPanelMessage(float a, float b, float c, float d, uint32_t panel, uint8_t mode) {
  const uint32_t world = *kCurrentWorld;
  if (world == 0) return false;
  const auto pack = [](float high, float low) {
    return (uint32_t(HudHalfFromFloat(high)) << 16) | HudHalfFromFloat(low);
  };
  return Append(OwnList(world, 0), TARN_GUEST_ADDRESS(MapPanelMessage), panel, mode == 1 ? 1 : 0, pack(a, b),
                pack(c, d));
}

uint16_t HudHalfFromFloat(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const uint32_t sign = (bits >> 16) & 0x8000;
  if (!(std::fabs(value) <= kHalfLargest)) return uint16_t(sign | kHalfMagnitudeLimit);
  const uint32_t exponent = (bits >> 23) & 0xFF, mantissa = (bits >> 13) & 0x3FF;
  if (exponent >= kHalfNormalExponent) return uint16_t(sign | ((exponent - kHalfExponentRebias) << 10) | mantissa);
  if (exponent >= kHalfDenormalExponent) {
    return uint16_t(sign | ((mantissa | kHalfImplicitBit) >> (kHalfNormalExponent - exponent)));
  }
  return uint16_t(sign);
}

float HudHalfToFloat(uint16_t half) {
  const uint32_t sign = uint32_t(half & 0x8000) << 16;
  if ((half & 0x7C00) == 0) return std::bit_cast<float>(sign);
  return std::bit_cast<float>(sign | ((uint32_t(half & 0x7FFF) << 13) + kHalfToSingleBias));
}

uint32_t PanelViewSetup(uint32_t, uint32_t entry, uint32_t) { return ViewSetup(entry, true); }
TARN_GUEST_FUNCTION(PanelViewSetup);

uint32_t PanelViewSetupB(uint32_t, uint32_t entry, uint32_t) { return ViewSetup(entry, false); }
TARN_GUEST_FUNCTION(PanelViewSetupB);

uint32_t PanelScenePass(uint32_t world, uint32_t entry, uint32_t chain) {
  if ((chain & 0xFF) == 0) return 0;
  const HudPassEntry& e = Entry(entry);
  const uint32_t panel = e.panel;
  if (panel == 0) return 0;
  if (!PanelDue(panel)) return 1;
  HudPassState& s = *g_hud_pass_state;
  render::ViewRecord& p = Panel(panel);
  s.current_panel = 0;
  s.focus = (p.panel_flags & render::PanelFlagBits::kFocus) != 0 ? 1 : 0;
  const uint32_t renderer = Renderer();
  const WorldRecord& w = GuestRef<WorldRecord>(world);
  if (renderer != 0) {
    // The scene pass ends with the interface overlay while a page is on a draw layer.
    OverlayRequestSet(world, entry, InterfacePageOnLayer() ? 1 : 0);
    PanelSceneRender(world, entry, renderer);
  }
  g_map_view->map_active = 0;
  s.focus = 0;
  if (renderer != 0) {
    render::SceneRenderer& r = GuestRef<render::SceneRenderer>(renderer);
    if (float(p.zoom) != kPanelZoomFixed) {
      r.map_panel = panel;
      core::StepOrderLogStep("HudMapPanelDraw", renderer);
      render::HudMapPanelDraw(renderer);
    }
    const uint32_t channel = r.query_channel;
    if ((e.word_b & kSceneFlagAgeMarks) != 0 && channel != render::kMainViewChannel && w.map_tree != 0) {
      MapTreeAgeMarks(w.map_tree, channel);
    }
  }
  if (p.layers[0] != render::kNoLayer) {
    core::StepOrderLogStep("OverlayLayerDraw", uint32_t(*render::g_overlay_layer));
    render::OverlayLayerDraw(*render::g_overlay_layer);
  }
  return 1;
}
TARN_GUEST_FUNCTION(PanelScenePass);

// The panel's own scene pass: the world drawn as word B's scene flags ask (the built list's 383:
// the clears in word C's colour, the scene passes, the occlusion pass and the projectors), before
// the overlay pass. Its frame entry empties the renderer's frame lists, so the later PanelScenePass
// draws what is queued after it (the map panel's view, the interface overlay) over the world.
uint32_t PanelScenePassB(uint32_t world, uint32_t entry, uint32_t chain) {
  core::StepOrderLogStep("PanelScenePassB", entry, chain);
  if ((chain & 0xFF) == 0) return 0;
  const uint32_t panel = Entry(entry).panel;
  if (panel == 0) return 0;
  if (!PanelDue(panel)) return 1;
  if (const uint32_t renderer = Renderer(); renderer != 0) PanelSceneRender(world, entry, renderer);
  return 1;
}
TARN_GUEST_FUNCTION(PanelScenePassB);

// Its view set-up and overlay draws are not known: it hands the chain on unchanged, as above.
uint32_t PanelOverlayPass(uint32_t, uint32_t entry, uint32_t chain) {
  core::StepOrderLogStep("PanelOverlayPass", entry, chain);
  return chain;
}
TARN_GUEST_FUNCTION(PanelOverlayPass);

uint32_t HudFlagPass(uint32_t, uint32_t, uint32_t chain) {
  const uint32_t renderer = Renderer();
  if ((chain & 0xFF) != 0 && renderer != 0) GuestRef<render::SceneRenderer>(renderer).hud_drawn = 1;
  return chain;
}
TARN_GUEST_FUNCTION(HudFlagPass);

uint32_t OverlayRequestSet(uint32_t, uint32_t, uint32_t request) {
  const uint32_t renderer = Renderer();
  if ((request & 0xFF) != 0 && renderer != 0) GuestRef<render::SceneRenderer>(renderer).overlay_request = 1;
  return request;
}
TARN_GUEST_FUNCTION(OverlayRequestSet);

uint32_t TexturePass(uint32_t, uint32_t entry, uint32_t chain) {
  if ((chain & 0xFF) == 0) return 0;
  const HudPassEntry& e = Entry(entry);
  const uint32_t block = e.word_a;
  if (block == 0 || GuestRef<orvix::be<uint32_t>>(block) == 0 || e.panel == 0) return 1;
  render::MapOverlayDraw(block, entry);
  return 1;
}
TARN_GUEST_FUNCTION(TexturePass);

uint32_t HudFrameDrawPass(uint32_t world, uint32_t, uint32_t) {
  const uint32_t renderer = Renderer();
  render::FrameDraw(renderer);
  if (world != 0 && renderer != 0) {
    const WorldRecord& w = GuestRef<WorldRecord>(world);
    render::SceneRenderer& r = GuestRef<render::SceneRenderer>(renderer);
    const uint32_t taken = w.active_view_mask;
    for (uint32_t c = 0; c < render::kMainViewChannel; ++c) {
      if (((taken >> c) & 1) != 0 || r.channel_lists[c].owners.count == 0) continue;
      r.query_channel = uint8_t(c);
      if (w.map_tree != 0) {
        MapSlotFlush(w.map_tree, c);
      } else {
        render::ParallelArraysDropFront(ChannelPair(renderer, c), r.channel_lists[c].owners.count);
      }
    }
    r.query_channel = render::kMainViewChannel;
    core::StepOrderLogStep("QueryChannelCollect", renderer, render::RenderFrameArenaThreadValue());
    const uint32_t n = scene::QueryChannelCollect(renderer, render::RenderFrameArenaThreadValue());
    render::ParallelArraysDropFront(ChannelPair(renderer, render::kMainViewChannel), n);
  }
  core::StepOrderLogStep("ChannelTableFrameUpdate", renderer);
  scene::ChannelTableFrameUpdate(renderer);
  return 1;
}
TARN_GUEST_FUNCTION(HudFrameDrawPass);

}  // namespace tarn::app
