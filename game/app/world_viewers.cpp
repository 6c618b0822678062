#include "game/app/world_viewers.h"

#include <algorithm>
#include <cmath>

#include "game/app/render_node.h"
#include "game/app/world_record.h"
#include "game/core/guest_ref.h"
#include "game/core/shared_float.h"
#include "game/math/dot.h"
#include "game/math/object_transform.h"
#include "game/math/shapes.h"
#include "game/math/vec3.h"
#include "game/objects/game_object.h"
#include "game/physics/view_slot_record.h"
#include "game/render/render_object.h"
#include "game/render/renderer.h"
#include "orvix/console/crt_math.h"

namespace tarn::app {

namespace {

using core::GuestRef;
using math::Vec3f;
using objects::GameObject;
using objects::ObjectStateBits;
using objects::ObjectTypeBits;

constexpr float kUnit = kFadeFull;
constexpr uint32_t kForwardRow = 1;
constexpr uint32_t kPositionRow = 3;

Vec3f Minus(const Vec3f& a, const Vec3f& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float DistanceSq(const Vec3f& a, const Vec3f& b) {
  const Vec3f d = Minus(a, b);
  return Dot(d, d);
}

// Below lo: lo; above hi: hi; else v.
float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A viewer's position and axis are written by the view band job and read by jobs of other threads
// in the same frame (the effect visibility job among them): word by word.
Vec3f Load3(const orvix::be<float> (&v)[3]) {
  return {core::SharedFloat(v[0]), core::SharedFloat(v[1]), core::SharedFloat(v[2])};
}
void Store3(orvix::be<float> (&out)[3], const Vec3f& v) {
  core::SharedFloatStore(out[0], v.x);
  core::SharedFloatStore(out[1], v.y);
  core::SharedFloatStore(out[2], v.z);
}

// The viewer records in use: one per view slot, no more than the world holds.
uint32_t ViewerCount(const WorldRecord& w) { return std::min<uint32_t>(w.view_slots.count, kWorldViewerCount); }

uint32_t SlotView(const WorldRecord& w, uint32_t slot) {
  if (w.view_slots.data == 0) return 0;
  return GuestRef<app::ViewSlotRecord>(w.view_slots.data + slot * sizeof(app::ViewSlotRecord)).view;
}

// A rise is taken at once, a fall is smoothed; then a value at or below 0 becomes the minimum and
// one above max becomes cap.
float Smoothed(float value, float stored, float max, float cap) {
  float s = value >= stored ? value : kViewerNewWeight * value + kViewerOldWeight * stored;
  if (s <= 0.0f) s = kViewerMovementMin;
  else if (s > max) s = cap;
  return s;
}

void ViewerInactive(ViewerRecord& r) {
  core::SharedFloatStore(r.range, kViewerRangeInactive);
  r.inverse_range_squared = kViewerInverseRangeInactive;
}

void ViewerUpdate(ViewerRecord& r, uint32_t record) {
  const render::ViewRenderRecord& camera = GuestRef<render::ViewRenderRecord>(record);
  const math::Matrix44& m = GuestRef<math::Matrix44>(render::ViewRenderRecordCamera(record));
  const Vec3f position = LoadRow3(m, kPositionRow);
  r.movement = Smoothed(DistanceSq(position, Load3(r.position)), r.movement, kViewerMovementMax, kViewerMovementCap);
  Store3(r.position, position);
  const Vec3f axis = LoadRow3(m, kForwardRow);
  r.turn = Smoothed(kUnit - Dot(Load3(r.axis), axis), r.turn, kViewerTurnMax, kViewerTurnCap);
  Store3(r.axis, axis);
  const float field = core::SharedFloat(camera.param_a);
  r.field_value = field;
  const float ratio = kViewerFieldScale / field;
  float zoom = ratio * ratio;
  if (zoom - kUnit < 0.0f) zoom = kViewerZoomFloor;
  const float range = zoom * float(camera.param_d);
  core::SharedFloatStore(r.range, range);
  r.inverse_range_squared = kUnit / (range * range);
}

// Where the two tests stand on an object before any viewer is asked.
enum class Early { kNo, kYes, kAsk };

Early EarlyAnswer(uint32_t object) {
  const GameObject& o = GuestRef<GameObject>(object);
  if ((o.state & ObjectStateBits::kHidden) || !(o.type & ObjectTypeBits::kPlaced) || o.transform == 0) {
    return Early::kNo;
  }
  if (o.type & ObjectTypeBits::kRenderObject) {
    const uint32_t node = ObjectNodeResolve(object, 0);
    if (node != 0 && (GuestRef<render::RenderObject>(node).flags & render::RenderObjectFlags::kFullWeight)) {
      return Early::kYes;
    }
  }
  return Early::kAsk;
}

// Runs decide(viewer, d2, position) over the current world's active viewers until one says yes.
// An object with a bounds box is measured from its box, and a viewer inside the box says yes.
template <typename Decide>
uint32_t AskViewers(uint32_t object, Decide decide) {
  switch (EarlyAnswer(object)) {
    case Early::kNo:
      return 0;
    case Early::kYes:
      return 1;
    case Early::kAsk:
      break;
  }
  const uint32_t world = *kCurrentWorld;
  if (world == 0) return 0;
  const WorldRecord& w = GuestRef<WorldRecord>(world);
  const GameObject& o = GuestRef<GameObject>(object);
  const Vec3f position = math::Load(GuestRef<math::Vec3>(math::ObjectPositionPtr(object)));
  const bool boxed = (o.type & ObjectTypeBits::kBoundsBox) && o.bounds != 0;
  for (uint32_t k = 0; k < ViewerCount(w); ++k) {
    const ViewerRecord& viewer = w.viewers[k];
    if (viewer.range == kFadeZero) continue;
    const Vec3f p = Load3(viewer.position);
    float d2;
    if (boxed) {
      const math::Aabb& box = GuestRef<math::Aabb>(o.bounds);
      const Vec3f lo = math::Load(box.min), hi = math::Load(box.max);
      const Vec3f clamped = {Clamp(p.x, lo.x, hi.x), Clamp(p.y, lo.y, hi.y), Clamp(p.z, lo.z, hi.z)};
      if (clamped.x == p.x && clamped.y == p.y && clamped.z == p.z) return 1;
      d2 = DistanceSq(p, clamped);
    } else {
      d2 = DistanceSq(p, position);
    }
    if (decide(viewer, d2, position)) return 1;
  }
  return 0;
}

}  // namespace

void ViewerRecordsUpdate(uint32_t world) {
  WorldRecord& w = GuestRef<WorldRecord>(world);
  const uint32_t mask = orvix::load_shared_be(w.active_view_mask);
  for (uint32_t k = 0; k < ViewerCount(w); ++k) {
    ViewerRecord& r = w.viewers[k];
    const uint32_t view = SlotView(w, k);
    const uint32_t camera = view != 0 ? uint32_t(GuestRef<render::ViewRecord>(view).render_record) : 0;
    if (camera == 0 || !((mask >> k) & 1)) {
      ViewerInactive(r);
      continue;
    }
    ViewerUpdate(r, camera);
  }
}

void ActivitySourceRecordsUpdate(uint32_t world) {
  WorldRecord& w = GuestRef<WorldRecord>(world);
  // The count is read again after each entry; the table bounds it whatever it says.
  for (uint32_t i = 0; i < kWorldSourceCount && int32_t(i) < int32_t(w.source_count); ++i) {
    const WorldSourceEntry& entry = w.sources[i];
    ViewerRecord& r = w.source_records[i];
    if (const uint32_t object = entry.object; object != 0 && GuestRef<GameObject>(object).transform != 0) {
      Store3(r.position, math::Load(GuestRef<math::Vec3>(math::ObjectPositionPtr(object))));
    }
    const float radius = entry.radius;
    r.range = radius;
    const float square = radius * radius;
    r.inverse_range_squared = kUnit / square;
  }
}

uint32_t WorldObjectNearViewer(uint32_t /*world*/, uint32_t object) {
  return AskViewers(object,
                    [](const ViewerRecord&, float d2, const Vec3f&) { return d2 < kViewerProximityDistanceSq; });
}

uint32_t WorldObjectInViewerCone(uint32_t /*world*/, uint32_t object, float size, float blend) {
  return AskViewers(object, [size, blend](const ViewerRecord& viewer, float d2, const Vec3f& position) {
    if (d2 < kViewerNearDistanceSq) return true;
    const float field = viewer.field_value;
    const float scaled = kViewerSizeScale * field;
    const float squared = scaled * scaled;
    if (!(size * size > d2 * (squared * squared))) return false;
    if (blend >= kViewerBlendLimit) return true;
    const Vec3f v = Minus(position, Load3(viewer.position));
    const math::Vec3 guest_v{v.x, v.y, v.z};
    if (math::Vec3IsNearZero(&guest_v)) return true;
    const float length = std::sqrt(Dot(v, v));
    const Vec3f n = {v.x / length, v.y / length, v.z / length};
    const float angle = kViewerConeAngle * blend + (kFadeFull - blend) * field * kViewerFieldAngleScale;
    return Dot(Load3(viewer.axis), n) > float(orvix::console::GuestCos(double(angle)));
  });
}

}  // namespace tarn::app
