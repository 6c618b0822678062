// The view-range test of ObjectInViewRange (world_range_lists.h) inline, over one view of guest
// memory and the world's active viewers read once, for the shown sweep, which asks it of every
// object it visits; and the distance helpers it shares with the world's other view tests.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cstdint>

#include "game/app/world_box_tests.h"
#include "game/app/world_record.h"
#include "game/core/guest_view.h"
#include "game/core/shared_float.h"
#include "game/math/object_transform.h"
#include "game/math/shapes.h"
#include "game/objects/game_object.h"
#include "game/render/mesh_set.h"
#include "game/render/render_object.h"

namespace tarn::app {

namespace view_range {

inline constexpr float kNoViewerYet = FLT_MAX;  // above every weighted distance a viewer can win with
inline constexpr uint32_t kSizeClassMask = 0x0F;

// The viewer records that stand for view slots.
inline uint32_t ViewerCount(const WorldRecord& w) {
  if (w.view_slots.data == 0) return 0;
  return std::min<uint32_t>({w.view_slots.count, w.view_slots.capacity, kWorldViewerCount});
}

inline float SquaredDistanceToBox(const math::Aabb& box, float px, float py, float pz) {
  const float dx = px < box.min.x ? box.min.x - px : (px > box.max.x ? px - box.max.x : 0.0f);
  const float dy = py < box.min.y ? box.min.y - py : (py > box.max.y ? py - box.max.y : 0.0f);
  const float dz = pz < box.min.z ? box.min.z - pz : (pz > box.max.z ? pz - box.max.z : 0.0f);
  return dx * dx + dy * dy + dz * dz;
}

// The world's active viewers (range not 0), in slot order, as the range test measures against them.
struct ActiveViewers {
  struct Viewer {
    float x, y, z, range, inverse_range_squared;
  };
  uint32_t count;
  Viewer viewers[kWorldViewerCount];
};

inline void ReadActiveViewers(const WorldRecord& w, ActiveViewers& out) {
  const uint32_t slots = ViewerCount(w);
  out.count = 0;
  for (uint32_t i = 0; i < slots; ++i) {
    const ViewerRecord& v = w.viewers[i];
    if (v.range == 0.0f) continue;
    out.viewers[out.count++] = {core::SharedFloat(v.position[0]), core::SharedFloat(v.position[1]),
                                core::SharedFloat(v.position[2]), v.range, v.inverse_range_squared};
  }
}

// The squared distance from the viewer to the object's bounds box (box, when the distance is
// measured to one) or else to its point.
inline float SquaredDistance(const math::Aabb* box, const math::Vec3& point, const ActiveViewers::Viewer& v) {
  if (box != nullptr) return SquaredDistanceToBox(*box, v.x, v.y, v.z);
  const math::Vec3 p = point;
  const float dx = p.x - v.x, dy = p.y - v.y, dz = p.z - v.z;
  return dx * dx + dy * dy + dz * dz;
}

// The box an object's distances are measured to: its bounds, when it has a box; else null.
inline const math::Aabb* DistanceBox(const core::GuestView& g, const objects::GameObject& o) {
  return (o.type & objects::ObjectTypeBits::kBoundsBox) && o.bounds != 0 ? &g.At<math::Aabb>(o.bounds) : nullptr;
}

// The box test of a node's own object against the nearest viewer v within reach (few objects have
// a box, so it stays out of line).
uint8_t BoxInReach(uint32_t object, const ActiveViewers::Viewer& v, float reach);

inline constexpr uint8_t kAskViewers = 2;

// What the object's own records answer before any viewer is asked: 0, 1, or kAskViewers.
[[gnu::always_inline]] inline uint8_t InRangeByRecords(const core::GuestView& g, uint32_t object, uint32_t node) {
  using Bits = objects::ObjectTypeBits;
  using State = objects::ObjectStateBits;
  const objects::GameObject& o = g.At<objects::GameObject>(object);
  const uint16_t state = o.state;
  const uint32_t type = o.type;
  if (state & State::kHidden) return 0;
  if ((type & Bits::kPlaced) == 0 || o.transform == 0) return 0;
  const bool has_node = type & Bits::kRenderObject;
  if (has_node) {
    const uint32_t set = node != 0 ? uint32_t(g.At<render::RenderObject>(node).mesh_set) : 0;
    if (set == 0 || g.At<render::MeshSet>(set).count == 0) return 0;
  }
  if (state & State::kKeepShown) return 1;
  if (has_node && (g.At<render::RenderObject>(node).flags & render::RenderObjectFlags::kFullWeight)) return 1;
  if (type & Bits::kEffectTree) return 1;
  return kAskViewers;
}

// The rest of the test, against the nearest of the viewers; the node gets the squared distance.
[[gnu::always_inline]] inline uint8_t InRangeOfViewers(const core::GuestView& g, const ActiveViewers& viewers,
                                                       uint32_t object, uint32_t node, float scale) {
  using Bits = objects::ObjectTypeBits;
  const objects::GameObject& o = g.At<objects::GameObject>(object);
  const uint32_t type = o.type;
  const math::Aabb* box = DistanceBox(g, o);
  const math::Vec3& point = g.At<math::Vec3>(o.transform + math::PositionOffset(type & Bits::kFullTransform));
  const ActiveViewers::Viewer* best = nullptr;
  float best_weighted = kNoViewerYet, best_d2 = 0.0f;
  for (uint32_t i = 0; i < viewers.count; ++i) {
    const ActiveViewers::Viewer& v = viewers.viewers[i];
    const float d2 = SquaredDistance(box, point, v);
    const float weighted = d2 * v.inverse_range_squared;
    if (weighted < best_weighted) {
      best = &v;
      best_weighted = weighted;
      best_d2 = d2;
    }
  }
  if (best == nullptr) return 1;
  const float reach = best->range * scale;
  const bool has_node = type & Bits::kRenderObject;
  if (has_node && node == o.render && box != nullptr) return BoxInReach(object, *best, reach);
  if (has_node) g.At<render::RenderObject>(node).view_distance_squared = best_d2;
  return kSizeClassFactors[o.byte9 & kSizeClassMask] * best_d2 < reach * reach ? 1 : 0;
}

}  // namespace view_range

// ObjectInViewRange through the view g against viewers read once for many tests (the world's
// active viewers, standing still meanwhile). Always inline: the shown sweep asks it of every
// visit, and its call cost the band frame some 5 %.
[[gnu::always_inline]] inline uint8_t ObjectInViewRange(const core::GuestView& g, const view_range::ActiveViewers& viewers,
                                                        uint32_t object, uint32_t node, float scale) {
  const uint8_t by_records = view_range::InRangeByRecords(g, object, node);
  if (by_records != view_range::kAskViewers) return by_records;
  return view_range::InRangeOfViewers(g, viewers, object, node, scale);
}

}  // namespace tarn::app
