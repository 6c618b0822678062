/*
 * Folds the boxes of qualifying objects of the active list into one box and publishes it. One walk
 * over the list does both per-object jobs, writing the cell word and widening the box. The result
 * then goes to the map tree, the world record and, if there is one, the renderer. Without a map
 * tree nothing happens, not even the cell writes.
 */
#include "game/app/world_bounds.h"

#include <algorithm>

#include "game/app/map_tree.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_record.h"
#include "game/core/guest_ref.h"
#include "game/math/aabb.h"
#include "game/objects/game_object.h"
#include "game/render/renderer.h"

namespace tarn::app {

namespace {

using core::GuestRef;
using Type = objects::ObjectTypeBits;

// Placed, boxed and attachable: the objects the bounds are taken over.
constexpr uint32_t kBoundedObject = Type::kRenderObject | Type::kBoundsBox | Type::kAttachable;

// Each axis is widened on its own: bounds of 0 to 4 and a box of -2 to 3 give -2 to 4.
void Widen(math::Aabb& bounds, const math::Aabb& box) {
  bounds.min = {std::min<float>(bounds.min.x, box.min.x), std::min<float>(bounds.min.y, box.min.y),
                std::min<float>(bounds.min.z, box.min.z)};
  bounds.max = {std::max<float>(bounds.max.x, box.max.x), std::max<float>(bounds.max.y, box.max.y),
                std::max<float>(bounds.max.z, box.max.z)};
}

}  // namespace

void WorldBoundsUpdate(uint32_t world) {
  WorldRecord& w = GuestRef<WorldRecord>(world);
  const uint32_t tree = w.map_tree;
  if (tree == 0) return;
  math::Aabb bounds;
  math::AabbSetEmpty(&bounds);
  const uint32_t active = world + uint32_t(offsetof(WorldRecord, active_list));
  WorldListForEachPair(active, [&](uint32_t object, uint32_t) {
    objects::GameObject& o = GuestRef<objects::GameObject>(object);
    // Stands before the filter, so objects that don't count for the bounds get their cell word
    // written too.
    objects::ObjectCellWordStore(o, objects::kBoxWritten);
    const uint32_t type = o.type;
    // All three bits must be set, hence the comparison with the whole mask. The return leaves only
    // the lambda, and the walk goes on with the next pair.
    if ((type & kBoundedObject) != kBoundedObject || o.bounds == 0) return;
    const objects::ObjectBounds& record = GuestRef<objects::ObjectBounds>(o.bounds);
    if ((type & Type::kOrientedBounds) != 0) {
      math::Aabb box;
      // The local box is in the object's own space, so it has to go through the matrix before it
      // can be compared along world axes.
      math::AabbTransform(&box, &record.local, &record.matrix);
      Widen(bounds, box);
    } else {
      Widen(bounds, record.world);
    }
  });
  MapTree& t = GuestRef<MapTree>(tree);
  const float ground[4] = {bounds.min.x, bounds.min.y, bounds.max.x, bounds.max.y};
  // A rebuild over the same rectangle would give the same squares and only lose the marks.
  bool changed = false;
  for (uint32_t k = 0; k < 4; ++k) {
    // Compares before the store below overwrites the old value; in the other order no change would
    // ever be seen. The comparison is exact, so the smallest movement of an edge counts.
    changed |= float(t.bounds[k]) != ground[k];
    t.bounds[k] = ground[k];
  }
  // Set but never cleared here, so a mark that is already pending survives an unchanged frame.
  if (changed) t.dirty = 1;
  const float six[6] = {bounds.min.x, bounds.min.y, bounds.min.z, bounds.max.x, bounds.max.y, bounds.max.z};
  // Row 0 takes the minimum and row 1 the maximum: k = 4 lands in [1][1], the maximum y.
  for (uint32_t k = 0; k < 6; ++k) w.saved_view[k / 3][k % 3] = six[k];
  const uint32_t renderer = *render::g_renderer;
  if (renderer == 0) return;
  for (uint32_t k = 0; k < 6; ++k) GuestRef<render::SceneRenderer>(renderer).scene_bounds[k] = six[k];
}

}  // namespace tarn::app
