/*
 * Answers two questions about boxes: whether an object's box is near enough to a point, and how
 * strongly a box registers in the world's active views. The first also leaves its squared distance
 * in the object's render node, so a call changes state whatever it returns. The second only reads
 * the world record and keeps the best level over the views.
 */
#include "game/app/world_box_tests.h"

#include <algorithm>
#include <cmath>

#include "game/app/render_node.h"
#include "game/app/world_record.h"
#include "game/core/guest_ref.h"
#include "game/core/step_order_log.h"
#include "game/math/shapes.h"
#include "game/objects/game_object.h"
#include "game/physics/view_slot_record.h"
#include "game/render/node_box_test.h"
#include "game/render/render_object.h"
#include "game/render/renderer.h"

namespace tarn::app {

using core::GuestRef;

// Entry k is 1 / (k + 1)², so scaling a squared distance by it equals dividing the plain distance
// by k + 1. In class 3 a distance of 40 gives 1600 / 16 = 100, the same as a distance of 10 in
// class 0.
const float kSizeClassFactors[kSizeClassCount] = {
    1.0f,        1.0f / 4,   1.0f / 9,   1.0f / 16,  1.0f / 25,  1.0f / 36,  1.0f / 49,  1.0f / 64,
    1.0f / 81,   1.0f / 100, 1.0f / 121, 1.0f / 144, 1.0f / 169, 1.0f / 196, 1.0f / 225, 1.0f / 256,
};

namespace {

// Four bits give 0 to 15, which keeps the index within the sixteen factors.
inline constexpr uint8_t kSizeClassMask = 0x0F;

// The coordinate of the box nearest to p on one axis; inside stays true while p lies in [lo, hi].
float Clamp(float p, float lo, float hi, bool& inside) {
  if (p < lo) {
    inside = false;
    return lo;
  }
  if (p > hi) {
    inside = false;
    return hi;
  }
  return p;
}

}  // namespace

uint8_t ObjectBoxInRange(uint32_t, uint32_t object, uint8_t use_reference, uint32_t point, float threshold) {
  const math::Aabb box = GuestRef<math::Aabb>(ObjectBoundsResolve(object, use_reference));
  const math::Vec3 p = GuestRef<math::Vec3>(point);
  // Shared by the three calls below; one axis outside is enough to clear it. For a box of 0 to 2
  // on every axis and the point (5, 1, 1), only x clears it and the squared distance is 9.
  bool inside = true;
  const float cx = Clamp(p.x, box.min.x, box.max.x, inside);
  const float cy = Clamp(p.y, box.min.y, box.max.y, inside);
  const float cz = Clamp(p.z, box.min.z, box.max.z, inside);
  float d2 = 0.0f;
  if (!inside) {
    const float dx = cx - p.x, dy = cy - p.y, dz = cz - p.z;
    d2 = std::fma(dz, dz, std::fma(dx, dx, dy * dy));
  }
  // The distance is stored before the size factor is applied, and also when the test then fails.
  GuestRef<render::RenderObject>(ObjectNodeResolve(object, use_reference)).view_distance_squared = d2;
  const uint8_t size_class = GuestRef<objects::GameObject>(object).byte9 & kSizeClassMask;
  // The threshold is compared with a squared distance, so it must be squared as well. Equality
  // counts as out of range.
  return kSizeClassFactors[size_class] * d2 < threshold ? 1 : 0;
}

uint8_t ViewsMaxTestLevel(uint32_t world, uint32_t box) {
  const WorldRecord& w = GuestRef<WorldRecord>(world);
  if (w.view_slots.data == 0) return 0;
  // The smallest of the three limits keeps the index inside both the slot storage and the viewer
  // array, which are read with the same i.
  const uint32_t views = std::min<uint32_t>({w.view_slots.count, w.view_slots.capacity, kWorldViewerCount});
  uint8_t best = 0;
  for (uint32_t i = 0; i < views; ++i) {
    if (w.viewers[i].range == 0.0f) continue;
    const uint32_t node = GuestRef<app::ViewSlotRecord>(w.view_slots.data + i * uint32_t(sizeof(app::ViewSlotRecord))).view;
    // The zero test has to come first, since reading the flags dereferences the node.
    if (node == 0 || !(GuestRef<render::ViewRecord>(node).flags & render::ViewFlagBits::kCountsForDistance)) continue;
    core::StepOrderLogStep("NodeBoxTest", node, box, 1);
    best = std::max(best, render::NodeBoxTest(node, box, 1));
  }
  return best;
}

}  // namespace tarn::app
