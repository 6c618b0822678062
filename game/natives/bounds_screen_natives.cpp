#include "game/natives/bounds_screen_natives.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/app/world.h"
#include "game/math/shapes.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/render/renderer.h"
#include "game/render/view_points.h"
#include "game/render/view_rect.h"

namespace tarn::natives {

namespace {

// The ViewRecord of the world's view slot, or 0 for an index outside the slots or an empty slot.
uint32_t WorldView(int32_t index) {
  const uint32_t world = *app::kCurrentWorld;
  if (world == 0 || index < 0) return 0;
  const core::ByteArray& slots = core::GuestRef<app::WorldRecord>(world).view_slots;
  if (index >= int32_t(slots.count) || slots.data == 0) return 0;
  return core::GuestRef<app::ViewSlotRecord>(slots.data + uint32_t(index) * sizeof(app::ViewSlotRecord)).view;
}

// Corner k of the box: max on x when k & 4, on y when k & 2, on z when k & 1.
math::Vec3f Corner(const math::Aabb& box, uint32_t k) {
  return {(k & 4) ? box.max.x : box.min.x, (k & 2) ? box.max.y : box.min.y, (k & 1) ? box.max.z : box.min.z};
}

template <typename Beyond>
void BoundsScreenExtent(uint32_t out, int32_t index, Beyond beyond) {
  const uint32_t object = CurrentObject();
  if (object == 0 || !(Object(object).type & objects::ObjectTypeBits::kBoundsBits) || Object(object).bounds == 0) {
    return;
  }
  const uint32_t view = WorldView(index);
  if (view == 0) return;
  const uint32_t bounds = Object(object).bounds;
  math::Vec3* out_vector = ScriptRecordOrRefused<math::Vec3>("BoundsScreenExtent", out);
  if (out_vector == nullptr) return;
  bridge::GuestStackFrame frame;
  auto corner = frame.Local<math::Vec3>();
  auto t = frame.Local<math::Vec3>();
  math::Store(*corner, Corner(core::GuestRef<math::Aabb>(bounds), 0));
  render::ViewProjectToPixels(view, out, corner.address());
  math::Vec3& o = *out_vector;
  for (uint32_t k = 1; k < 8; ++k) {
    math::Store(*corner, Corner(core::GuestRef<math::Aabb>(bounds), k));
    render::ViewProjectToPixels(view, t.address(), corner.address());
    // Strict tests: an equal value or a NaN on either side keeps what out holds.
    if (beyond(float(t->x), float(o.x))) o.x = float(t->x);
    if (beyond(float(t->y), float(o.y))) o.y = float(t->y);
  }
  const render::ViewRecord& v = core::GuestRef<render::ViewRecord>(view);
  o.x = float(o.x) / float(render::ViewPixelSize(v.width_fraction, v.width));
  o.y = float(o.y) / float(render::ViewPixelSize(v.height_fraction, v.height));
}

}  // namespace

void NativeBoundsScreenMin(uint32_t out, int32_t view) {
  BoundsScreenExtent(out, view, [](float t, float o) { return t < o; });
}
TARN_GUEST_FUNCTION(NativeBoundsScreenMin);

void NativeBoundsScreenMax(uint32_t out, int32_t view) {
  BoundsScreenExtent(out, view, [](float t, float o) { return t > o; });
}
TARN_GUEST_FUNCTION(NativeBoundsScreenMax);

}  // namespace tarn::natives
