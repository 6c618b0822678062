/*
 * Turns guest calls into entries on the current world's pass list and reads or edits view records
 * directly. Most queueing natives go through Queue, which stores a callback's guest address with
 * its arguments; the map panel, view draw and panel message calls use app functions instead. View
 * arguments pass through WorldMemberView, and the getters and setters treat its 0 as no view.
 * Clearing empties the list and marks it suspended, while rebuilding lifts that mark before the
 * list is built again.
 */
#include "game/natives/view_command_natives.h"

#include <cstring>

#include "bridge/guest_function.h"
#include "game/app/hud_passes.h"
#include "game/app/map_panel.h"
#include "game/app/view_draw_callbacks.h"
#include "game/app/world_record.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/natives/view_slot_natives.h"
#include "game/natives/world_view_natives.h"
#include "game/render/material_set.h"
#include "game/render/view_record.h"
#include "game/scene/map_overlay_quad.h"

namespace tarn::natives {
namespace {

using app::HudFlagPass;
using app::HudFrameDrawPass;
using app::HudPassEntry;
using app::PanelOverlayPass;
using app::PanelScenePass;
using app::PanelScenePassB;
using app::PanelViewSetup;
using app::PanelViewSetupB;
using app::TexturePass;
using render::ViewRecord;
using orvix::be;

// Title floats of a quad's default rectangle.
inline constexpr bridge::GuestGlobal<be<float>> kQuadRectLow{0x8209ADFC};
inline constexpr bridge::GuestGlobal<be<float>> kQuadRectHigh{0x82043FAC};
inline constexpr uint32_t kViewFlagWordEnabled = 0x01;
inline constexpr uint32_t kViewFlagWordShown = 0x04;
inline constexpr uint32_t kViewFlagWordMatrixSet = 0x02;
inline constexpr uint8_t kViewFlagA = 0x01;
// One tint float followed by every stop of every ramp, in the order NativeSetViewMatrix reads
// them.
inline constexpr uint32_t kMatrixBlockFloats = 1 + render::kViewRampCount * render::kViewRampStops;

// Makes no test of its own, so callers must rule out 0 first.
ViewRecord& View(uint32_t view) { return core::GuestRef<ViewRecord>(view); }

// Appends one command to the current world's list. Without a world, or when the append gives no
// entry, the command is dropped and the caller is not told.
void Queue(uint32_t callback, uint32_t view, uint32_t a, uint32_t b, uint32_t c) {
  const uint32_t world = *app::kCurrentWorld;
  if (world == 0) return;
  const uint32_t entry = app::HudPassListAppend(world + uint32_t(offsetof(app::WorldRecord, hud_passes)));
  if (entry != 0) core::GuestRef<HudPassEntry>(entry) = {callback, view, a, b, c};
}

// Reads 4 * N bytes, with N taken from the destination array; the caller must have tested that
// range.
template <size_t N>
void CopyFloats(be<float> (&dst)[N], uint32_t src) {
  for (size_t i = 0; i < N; ++i) dst[i] = core::GuestRef<be<float>>(src + 4 * uint32_t(i));
}

}  // namespace

void NativeQueueLayerView(uint32_t view) {
  const uint32_t v = WorldMemberView(view);
  // The view is passed twice, as the entry's view and as its first argument.
  Queue(TARN_GUEST_ADDRESS(PanelOverlayPass), v, v, 0, 0);
}
TARN_GUEST_FUNCTION(NativeQueueLayerView, 82102D08);

void NativeQueueFrameDraw() { Queue(TARN_GUEST_ADDRESS(HudFrameDrawPass), 0, 0, 0, 0); }
TARN_GUEST_FUNCTION(NativeQueueFrameDraw, 82102DD0);

void NativeQueueViewRectA(uint32_t view) { Queue(TARN_GUEST_ADDRESS(PanelViewSetup), WorldMemberView(view), 0, 0, 0); }
TARN_GUEST_FUNCTION(NativeQueueViewRectA, 82102E60);

void NativeQueueViewRectB(uint32_t view) {
  Queue(TARN_GUEST_ADDRESS(PanelViewSetupB), WorldMemberView(view), 0, 0, 0);
}
TARN_GUEST_FUNCTION(NativeQueueViewRectB, 82102EF0);

void NativeQueueViewParams(uint32_t view, uint32_t a, uint32_t b) {
  // The first argument slot stays 0, so a and b land in the second and third. The queued-scene
  // flag is added to whatever bits a already has.
  Queue(TARN_GUEST_ADDRESS(PanelScenePass), WorldMemberView(view), 0, a | kQueuedSceneFlag, b);
}
TARN_GUEST_FUNCTION(NativeQueueViewParams, 82102F80);

void NativeQueueSceneRender(uint32_t view, uint32_t a, uint32_t b) {
  Queue(TARN_GUEST_ADDRESS(PanelScenePassB), WorldMemberView(view), 0, a | kQueuedSceneFlag, b);
}
TARN_GUEST_FUNCTION(NativeQueueSceneRender, 82102FF8);

void NativeQueueViewTarget(uint32_t view, uint32_t flags) {
  // This path bypasses Queue, so it has to make the world test itself.
  const uint32_t world = *app::kCurrentWorld;
  if (world == 0) return;
  app::HudPassAddMapPanel(world, WorldMemberView(view), 1, 0, flags | kQueuedSceneFlag);
}
TARN_GUEST_FUNCTION(NativeQueueViewTarget, 82103070);

void NativeQueueViewEnd() { Queue(TARN_GUEST_ADDRESS(HudFlagPass), 0, 0, 0, 0); }
TARN_GUEST_FUNCTION(NativeQueueViewEnd, 821030C8);

void NativeQueueViewDraw(uint32_t view, uint32_t draw_flags) {
  const uint32_t world = *app::kCurrentWorld;
  if (world == 0) return;
  app::ViewDrawCallbackRegister(world, WorldMemberView(view), draw_flags, 0);
}
TARN_GUEST_FUNCTION(NativeQueueViewDraw);

void NativeQueueViewQuad(uint32_t view, uint32_t object, uint32_t values, uint32_t corners, uint32_t rect,
                         uint32_t flags) {
  const uint32_t v = WorldMemberView(view);
  // The world and the material are tested before the allocation, so these early returns have no
  // block to give back.
  if (*app::kCurrentWorld == 0) return;
  if (object != 0 && !GuestWritable(object, sizeof(render::MaterialSet))) return;
  const uint32_t block = core::NewLocked(sizeof(scene::MapOverlayQuad));
  if (block == 0) return;  // no block: no command
  scene::MapOverlayQuad& q = core::GuestRef<scene::MapOverlayQuad>(block);
  // Clears fields that may go unset below; an unreadable values address therefore leaves the
  // colour all zero.
  std::memset(&q, 0, sizeof q);
  q.material = object;
  if (object != 0) {
    render::MaterialSet& o = core::GuestRef<render::MaterialSet>(object);
    // Counts the new block's hold on the material, since the block keeps its address beyond this
    // call.
    o.count = uint16_t(o.count + 1);
  }
  if (GuestReadable(values, sizeof(q.colour))) CopyFloats(q.colour, values);
  if (GuestReadable(corners, sizeof(q.uv))) {
    for (uint32_t k = 0; k < 4; ++k) {
      // Corners are packed pairs of floats, 8 bytes apart: corner 2 has its u at offset 16 and its
      // v at offset 20.
      q.uv[k][0] = core::GuestRef<be<float>>(corners + 8 * k);
      q.uv[k][1] = core::GuestRef<be<float>>(corners + 8 * k + 4);
    }
  } else {
    const float z = kZero, o = kOne;
    // The default covers the whole texture, going round its edge from (0, 0) through (1, 0) and
    // (1, 1) to (0, 1).
    const float uv[4][2] = {{z, z}, {o, z}, {o, o}, {z, o}};
    for (uint32_t k = 0; k < 4; ++k) {
      q.uv[k][0] = uv[k][0];
      q.uv[k][1] = uv[k][1];
    }
  }
  // Four floats in the order x0, z0, x1, z1. They are taken together or not at all, so a rectangle
  // never mixes given and default sides.
  if (GuestReadable(rect, 16)) {
    q.x0 = core::GuestRef<be<float>>(rect);
    q.z0 = core::GuestRef<be<float>>(rect + 4);
    q.x1 = core::GuestRef<be<float>>(rect + 8);
    q.z1 = core::GuestRef<be<float>>(rect + 12);
  } else {
    q.x0 = *kQuadRectLow;
    q.z0 = *kQuadRectLow;
    q.x1 = *kQuadRectHigh;
    q.z1 = *kQuadRectHigh;
  }
  // Only the low byte is kept, so flags of 0x100 store 0.
  q.aspect_scale = uint8_t(flags);
  // The block's address travels as the first argument, so the block must outlive this call and is
  // not freed here.
  Queue(TARN_GUEST_ADDRESS(TexturePass), v, block, 0, 0);
}
TARN_GUEST_FUNCTION(NativeQueueViewQuad, 82103440);

void NativeClearViewCommands() {
  const uint32_t world = *app::kCurrentWorld;
  if (world == 0) return;
  app::HudPassListReset(world);
  // The mark does not stop the queueing natives here, none of which looks at it; they can fill the
  // emptied list again.
  core::GuestRef<app::WorldRecord>(world).hud_suspended = 1;
}
TARN_GUEST_FUNCTION(NativeClearViewCommands, 82102D90);

void NativeRebuildViewCommands() {
  const uint32_t world = *app::kCurrentWorld;
  if (world == 0) return;
  app::WorldRecord& w = core::GuestRef<app::WorldRecord>(world);
  // Both marks are set before the build, so the build already sees them. The slots are flagged as
  // changed only while the view order is not held.
  w.hud_suspended = 0;
  if (*kViewOrderHold == 0) w.view_slots_changed = 1;
  app::HudPassListBuild(world);
}
TARN_GUEST_FUNCTION(NativeRebuildViewCommands, 82102E20);

// The unnamed parameters only keep the later arguments in their places. The mode is cut to its low
// byte.
void NativeQueueMapPanelMessage(uint32_t, uint32_t panel, uint32_t mode, uint32_t, uint32_t, uint32_t, float f1,
                                float f2, float f3, float f4) {
  app::HudPassAddPanelMessage(f1, f2, f3, f4, panel, uint8_t(mode));
}
TARN_GUEST_FUNCTION(NativeQueueMapPanelMessage, 821030B0);

float NativeGetViewAspect(uint32_t view) {
  const uint32_t v = WorldMemberView(view);
  if (v == 0) return kZero;
  const ViewRecord& r = View(v);
  // Each pixel size is scaled by the fraction the view covers. At 1280 by 720 with full width and
  // half height, h is 360 and the aspect about 3.56.
  const float h = float(r.height_fraction) * float(r.height);
  const float q = float(r.width) / h;
  return float(r.width_fraction) * q;
}
TARN_GUEST_FUNCTION(NativeGetViewAspect, 82103118);

uint32_t NativeGetViewByteA(uint32_t view) {
  const uint32_t v = WorldMemberView(view);
  return v != 0 ? View(v).layers[0] : 0u;
}
TARN_GUEST_FUNCTION(NativeGetViewByteA, 82103190);

uint32_t NativeGetViewByteB(uint32_t view) {
  const uint32_t v = WorldMemberView(view);
  return v != 0 ? View(v).layers[1] : 0u;
}
TARN_GUEST_FUNCTION(NativeGetViewByteB, 821031C8);

void NativeSetViewFlagA(uint32_t view, uint32_t on) {
  const uint32_t v = WorldMemberView(view);
  if (v == 0) return;
  ViewRecord& r = View(v);
  // Only the low byte of on decides, so 0x100 switches the flag off. The other panel flags are
  // kept.
  r.panel_flags = uint8_t((on & 0xFFu) != 0 ? r.panel_flags | kViewFlagA : r.panel_flags & ~kViewFlagA);
}
TARN_GUEST_FUNCTION(NativeSetViewFlagA, 82103200);

void NativeSetViewEnabled(uint32_t view, uint32_t on) {
  const uint32_t v = WorldMemberView(view);
  if (v == 0) return;
  ViewRecord& r = View(v);
  const uint32_t f = r.flag_word;
  // Switching off clears the enabled bit alone and leaves the shown bit. Switching on sets both,
  // but only from the disabled state: 0 becomes 5, then 4 when switched off. A view already
  // enabled is not changed, so its shown bit is not set again.
  if ((on & 0xFFu) == 0) {
    r.flag_word = f & ~kViewFlagWordEnabled;
  } else if ((f & kViewFlagWordEnabled) == 0) {
    r.flag_word = f | kViewFlagWordEnabled | kViewFlagWordShown;
  }
}
TARN_GUEST_FUNCTION(NativeSetViewEnabled, 82103260);

void NativeSetViewMatrix(uint32_t view, uint32_t block) {
  const uint32_t v = WorldMemberView(view);
  if (v == 0) return;
  ViewRecord& r = View(v);
  // Set before the block is tested, so even an unreadable block leaves this flag on.
  r.flag_word = r.flag_word | kViewFlagWordMatrixSet;
  if (!GuestReadable(block, 4 * kMatrixBlockFloats)) return;
  const uint8_t* from = &core::GuestRef<uint8_t>(block);
  uint8_t* ramps = reinterpret_cast<uint8_t*>(&r.ramps[0][0]);
  // An identical block returns without raising status_a. The tint is compared as a number, so 0
  // equals -0 and a NaN always counts as a change; the ramps are compared byte by byte.
  if (float(core::GuestRef<be<float>>(block)) == float(r.tint) && std::memcmp(from + 4, ramps, sizeof(r.ramps)) == 0) return;
  r.tint = core::GuestRef<be<float>>(block);
  r.status_a = 1;
  // Both sides hold guest byte order, so the bytes are copied without conversion.
  std::memcpy(ramps, from + 4, sizeof(r.ramps));
}
TARN_GUEST_FUNCTION(NativeSetViewMatrix, 821032C8);

// Treats the record from resource_word onward as a run of pairs, so index 0 overlays that field
// and higher indices the fields after it.
void NativeSetViewPair(uint32_t view, uint32_t value, uint32_t index, float f) {
  const uint32_t v = WorldMemberView(view);
  if (v == 0) return;
  const uint32_t first = uint32_t(offsetof(ViewRecord, resource_word));
  const uint32_t at = first + uint32_t(sizeof(ViewPair)) * (index & 0xFFu);
  // The whole pair must fit, so one that would straddle the end of the record is refused. The
  // index is cut to a byte above, which keeps the sum from wrapping.
  if (at + sizeof(ViewPair) > sizeof(ViewRecord)) return;
  ViewPair& p = core::GuestRef<ViewPair>(v + at);
  p.f = f;
  p.value = value;
}
TARN_GUEST_FUNCTION(NativeSetViewPair, 82103380);

void NativeSetViewValueA(uint32_t view, float f) {
  // The value is stored as given, with no clamping.
  if (const uint32_t v = WorldMemberView(view)) View(v).overlay_level = f;
}
TARN_GUEST_FUNCTION(NativeSetViewValueA, 821033D0);

void NativeSetViewValueB(uint32_t view, float f) {
  if (const uint32_t v = WorldMemberView(view)) View(v).fade = f;
}
TARN_GUEST_FUNCTION(NativeSetViewValueB, 82103408);

}  // namespace tarn::natives
