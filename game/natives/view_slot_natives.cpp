/*
 * Lets scripts create, edit and query the view records in the current world's slots. Most natives
 * turn the slot number into a record address through WorldMemberView and stop when that gives 0.
 * Placement is kept twice: as fractions of a unit, which the rectangle setters write, and as a
 * pixel area, which the two layer natives copy from a render target or from the first active view.
 * Point conversions check the script's addresses and then hand over to the render code.
 */
#include "game/natives/view_slot_natives.h"

#include <algorithm>
#include <array>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/app/world_record.h"
#include "game/app/world_views.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/natives/world_view_natives.h"
#include "game/render/frame_hooks.h"
#include "game/render/render_layer_table.h"
#include "game/render/render_target.h"
#include "game/render/resources/texture.h"
#include "game/render/view_points.h"
#include "game/render/view_rect.h"
#include "game/render/view_record.h"

namespace tarn::natives {
namespace {

using render::ViewRecord;

// This is the same bit as kCountsForDistance, so choosing a target layer also changes what tests
// of that flag see.
inline constexpr uint8_t kRendersToLayer = render::ViewFlagBits::kCountsForDistance;

ViewRecord& View(uint32_t view) { return core::GuestRef<ViewRecord>(view); }

// The fraction a width or height keeps: the unit when the offset and it pass the unit.
float LimitedFraction(float offset, float size) {
  // The result is the whole unit, not the room left beside the offset: for a unit of 1, offset
  // 0.75 and size 0.5 give 1. A sum that equals the unit keeps the size.
  return offset + size > render::kViewUnitFraction ? render::kViewUnitFraction : size;
}

// A mark suppressed by the hold is not remembered here, so ending the hold does not raise it.
void MarkSlotsChanged() {
  const uint32_t world = *app::kCurrentWorld;
  if (world != 0 && *kViewOrderHold == 0) core::GuestRef<app::WorldRecord>(world).view_slots_changed = 1;
}

bool PointReadable(uint32_t point) { return GuestReadable(point, sizeof(math::Vec3)); }
bool OutWritable(uint32_t out) { return GuestWritable(out, sizeof(math::Vec3)); }

// The pixel area {top, left, width, height} of layer (255: of the first active view); false when
// there is none.
bool AreaOf(uint8_t layer, std::array<uint16_t, 4>& area) {
  if (layer != render::kNoLayer) {
    // Goes from the layer table to the texture record to its render target. A zero at any stage
    // means the layer has no area.
    const uint32_t table = *render::g_layer_table;
    if (table == 0) return false;
    const core::ByteArray& layers = core::GuestRef<render::RenderLayerTable>(table).layers;
    if (layers.data == 0 || layer >= layers.count) return false;
    const uint32_t record = core::GuestRef<orvix::be<uint32_t>>(layers.data + 4 * layer);
    const uint32_t target = record != 0 ? uint32_t(core::GuestRef<render::TextureRecord>(record).render_target) : 0u;
    if (target == 0) return false;
    const render::RenderTargetRecord& t = core::GuestRef<render::RenderTargetRecord>(target);
    // Vertical values come before horizontal ones; TakeArea reads the array by these same
    // positions.
    area = {t.viewport_y, t.viewport_x, t.viewport_width, t.viewport_height};
    return true;
  }
  const uint32_t world = *app::kCurrentWorld;
  const uint32_t first = world != 0 ? app::FindFirstActiveMember(world) : 0u;
  if (first == 0) return false;
  // ViewPixelRect writes through a guest address, so the rectangle needs guest stack space, and
  // the frame must live until the four words have been read.
  bridge::GuestStackFrame frame;
  auto rect = frame.Local<std::array<orvix::be<uint32_t>, 4>>();
  render::ViewPixelRect(first, rect.address());
  const int32_t left = int32_t((*rect)[0]), top = int32_t((*rect)[1]);
  const int32_t right = int32_t((*rect)[2]), bottom = int32_t((*rect)[3]);
  // An inverted rectangle becomes empty: left 100 and right 80 give width 0, where the bare cast
  // of -20 to 16 bits would give 65516.
  area = {uint16_t(top), uint16_t(left), uint16_t(std::max(right - left, 0)), uint16_t(std::max(bottom - top, 0))};
  return true;
}

// Gives the view the area of layer; the layer, or false when it has none.
bool TakeArea(uint32_t view, uint8_t layer) {
  std::array<uint16_t, 4> area;
  // Looked up before the record is touched, so a failure leaves the view's old area whole.
  if (!AreaOf(layer, area)) return false;
  ViewRecord& v = View(view);
  v.top = area[0];
  v.left = area[1];
  v.width = area[2];
  v.height = area[3];
  // Must follow the four stores, because the update is given only the view and has to find the new
  // area there.
  render::ViewUpdateParams(view);
  return true;
}

}  // namespace

uint32_t NativeCreateView(float x, float y, float w, float h, uint32_t order, uint32_t order2) {
  const uint32_t world = *app::kCurrentWorld;
  if (world == 0) return app::kNoViewSlot;
  return app::WorldViewCreate(world, uint8_t(order), uint8_t(order2), x, y, w, h);
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeCreateView, 821023D8);  // the order values stand in positions 5 and 6

uint32_t NativeRemoveView(uint32_t view) {
  const uint32_t world = *app::kCurrentWorld;
  return world != 0 ? app::WorldViewSlotRemove(world, uint8_t(view)) : 0u;
}
TARN_GUEST_FUNCTION(NativeRemoveView, 821024B0);

uint32_t NativeFindFirstActiveView() {
  // Scans upwards, so the lowest active slot wins. The answer is a slot number, while AreaOf works
  // with the record address from FindFirstActiveMember.
  for (uint32_t slot = 0; slot < app::kWorldViewSlotLimit; ++slot) {
    const uint32_t v = WorldMemberView(slot);
    if (v != 0 && (View(v).flags & render::ViewFlagBits::kActive) != 0) return slot;
  }
  return app::kNoViewSlot;
}
TARN_GUEST_FUNCTION(NativeFindFirstActiveView, 821024C0);

void NativeSetViewRect(uint32_t view, float x, float y, float w, float h) {
  const uint32_t v = WorldMemberView(view);
  if (v == 0) return;
  ViewRecord& r = View(v);
  r.x_fraction = x;
  r.y_fraction = y;
  // The limits use the offsets passed in this call, not those the view had before.
  r.width_fraction = LimitedFraction(x, w);
  r.height_fraction = LimitedFraction(y, h);
}
TARN_GUEST_FUNCTION(NativeSetViewRect, 821023F0);

void NativeSetViewLeft(uint32_t view, float x) {
  // The stored width is not limited again here; a later NativeSetViewWidth works against the new
  // offset.
  if (const uint32_t v = WorldMemberView(view)) View(v).x_fraction = x;
}
TARN_GUEST_FUNCTION(NativeSetViewLeft, 82102610);

void NativeSetViewTop(uint32_t view, float y) {
  if (const uint32_t v = WorldMemberView(view)) View(v).y_fraction = y;
}
TARN_GUEST_FUNCTION(NativeSetViewTop, 821025E0);

void NativeSetViewWidth(uint32_t view, float w) {
  // Reads the stored offset, so a script that changes both should set the left edge first.
  if (const uint32_t v = WorldMemberView(view)) View(v).width_fraction = LimitedFraction(View(v).x_fraction, w);
}
TARN_GUEST_FUNCTION(NativeSetViewWidth, 82102590);

void NativeSetViewHeight(uint32_t view, float h) {
  if (const uint32_t v = WorldMemberView(view)) View(v).height_fraction = LimitedFraction(View(v).y_fraction, h);
}
TARN_GUEST_FUNCTION(NativeSetViewHeight, 82102540);

uint32_t NativeSetViewFlags(uint32_t view, uint32_t bits, uint32_t mask) {
  const uint32_t v = WorldMemberView(view);
  if (v == 0) return 0;
  // With counter 0xF3, mask 0x0F and bits 0x04, kept is 0xF0, the stored word is 0xF4 and the
  // answer is 0xF0. Bits outside the mask are still set, since the mask only clears.
  const uint16_t kept = uint16_t(View(v).counter & ~mask);
  View(v).counter = uint16_t(kept | bits);
  return kept;
}
TARN_GUEST_FUNCTION(NativeSetViewFlags, 82102640);

void NativeSetViewOrder(uint32_t view, uint32_t order, uint32_t order2) {
  const uint32_t v = WorldMemberView(view);
  if (v == 0) return;
  ViewRecord& r = View(v);
  r.caller_byte = uint8_t(order2);
  // The order takes the high four bits and the low four stay: order 3 over 0x52 gives 0x32. Only
  // the low four bits of order survive the narrowing.
  r.slot_byte = uint8_t((order << 4) | (r.slot_byte & 0x0F));
  MarkSlotsChanged();
}
TARN_GUEST_FUNCTION(NativeSetViewOrder, 82102458);

uint32_t NativeSetViewByte(uint32_t view, uint32_t value) {
  // The answer is 0 with or without a view, so a script cannot tell from it whether the byte was
  // stored.
  if (const uint32_t v = WorldMemberView(view)) View(v).marker_byte = uint8_t(value);
  return 0;
}
TARN_GUEST_FUNCTION(NativeSetViewByte, 82102B48);

void NativeGetViewCameraMatrix(uint32_t out, uint32_t view) {
  const uint32_t v = WorldMemberView(view);
  const uint32_t record = v != 0 ? uint32_t(View(v).render_record) : 0u;
  if (record == 0 || !GuestWritable(out, sizeof(math::Matrix44))) return;
  const uint32_t camera = render::ViewRenderRecordCamera(record);
  if (!GuestReadable(camera, sizeof(math::Matrix44))) return;
  const math::Matrix44 m = core::GuestRef<math::Matrix44>(camera);  // `out` may lie over the camera
  core::GuestRef<math::Matrix44>(out) = m;
}
TARN_GUEST_FUNCTION(NativeGetViewCameraMatrix, 82102790);

uint32_t NativeViewScreenToWorld(uint32_t out, uint32_t view, uint32_t screen, uint32_t local, uint32_t mode) {
  const uint32_t v = WorldMemberView(view);
  if (v == 0 || !PointReadable(screen) || !OutWritable(out)) return 0;
  const math::Vec3& s = VecAt(screen);
  // Only the low byte of local counts, so 0x100 reads as off.
  return render::ViewScreenToPoint(v, out, s.x, s.y, s.z, (local & 0xFFu) != 0 ? 1 : 0, uint8_t(mode));
}
TARN_GUEST_FUNCTION(NativeViewScreenToWorld, 82102688);

uint32_t NativeViewWorldToScreen(uint32_t out, uint32_t view, uint32_t point, uint32_t local, uint32_t clamp,
                                 uint32_t mode) {
  const uint32_t v = WorldMemberView(view);
  if (v == 0 || !PointReadable(point) || !OutWritable(out)) return 0;
  // The service takes mode before clamp, the reverse of this native's parameters; both are plain
  // integers, so a swap would still compile.
  return render::ViewPointToScreen(v, out, point, (local & 0xFFu) != 0 ? 1 : 0, uint8_t(mode), uint8_t(clamp));
}
TARN_GUEST_FUNCTION(NativeViewWorldToScreen, 821026E8);

uint32_t NativeViewWorldToPixel(uint32_t out, uint32_t view, uint32_t point, uint32_t local, uint32_t clamp) {
  const uint32_t v = WorldMemberView(view);
  if (v == 0 || !PointReadable(point) || !OutWritable(out)) return 0;
  return render::ViewPointToPixel(v, out, point, (local & 0xFFu) != 0 ? 1 : 0, uint8_t(clamp));
}
TARN_GUEST_FUNCTION(NativeViewWorldToPixel, 82102740);

uint32_t NativeSetViewAreaLayer(uint32_t view, uint32_t layer) {
  const uint32_t v = WorldMemberView(view);
  if (v == 0 || !TakeArea(v, uint8_t(layer))) return 0;
  // The layer is recorded only after its area was taken, so the two stay in step when the call
  // fails.
  View(v).layers[0] = uint8_t(layer);
  return 1;
}
TARN_GUEST_FUNCTION(NativeSetViewAreaLayer, 821029F0);

uint32_t NativeSetViewTargetLayer(uint32_t view, uint32_t layer) {
  const uint32_t v = WorldMemberView(view);
  if (v == 0 || !TakeArea(v, uint8_t(layer))) return 0;
  ViewRecord& r = View(v);
  r.layers[1] = uint8_t(layer);
  // Layer 255 clears the flag, yet it still needs an active view to take an area from. Without one
  // the call has already answered 0, and the old layer and flag remain.
  r.flags = uint8_t(uint8_t(layer) != render::kNoLayer ? r.flags | kRendersToLayer : r.flags & ~kRendersToLayer);
  return 1;
}
TARN_GUEST_FUNCTION(NativeSetViewTargetLayer, 82102B98);

}  // namespace tarn::natives
