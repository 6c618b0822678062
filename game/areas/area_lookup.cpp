/*
 * Finds which of the areas carried by an object's attached objects holds a point. The search walks
 * the extension's object array, maps each attached object to its area object filtered by the
 * agent's mask, then narrows down: the attached object's box, the area's outer outline, its own
 * outline. The entry point for guest addresses wraps that search and writes the near flag back.
 */
#include "game/areas/area_lookup.h"

#include <algorithm>

#include "game/areas/area_agent.h"
#include "game/areas/area_object.h"
#include "game/areas/table_record.h"
#include "game/core/guest_ref.h"
#include "game/math/aabb.h"
#include "game/objects/game_object.h"
#include "game/objects/object_area.h"

namespace tarn::areas {

using core::GuestRef;
using objects::GameObject;
using orvix::be;

uint32_t AttachedAreaObject(uint32_t attached, uint16_t kind_mask) {
  const GameObject& t = GuestRef<GameObject>(attached);
  if (t.kind != kAttachedActive || t.ext == 0) return 0;
  // The counted record the attached object stands in is the area object it carries.
  const uint32_t area_object = GuestRef<objects::ObjectExtension>(t.ext).counted_record;
  if (area_object == 0) return 0;
  if ((GuestRef<AreaObject>(area_object).query_mask & kind_mask) == 0) return 0;
  // Only the object of the first child link stands for the area, so other objects sharing the
  // record do not report it again.
  return AreaObjectChild(area_object) == attached ? area_object : 0u;
}

uint32_t ObjectAttachedCount(uint32_t object) {
  const GameObject& o = GuestRef<GameObject>(object);
  if (o.ext == 0) return 0;
  const objects::ObjectExtension& e = GuestRef<objects::ObjectExtension>(o.ext);
  // The smaller of count and capacity bounds the walk, so it stays within the array.
  return e.object_array == 0 ? 0u : std::min<uint32_t>(e.object_count, e.object_capacity);
}

// Needs i below ObjectAttachedCount(object); that also establishes that the extension and the
// array exist.
uint32_t ObjectAttached(uint32_t object, uint32_t i) {
  const objects::ObjectExtension& e = GuestRef<objects::ObjectExtension>(GuestRef<GameObject>(object).ext);
  return GuestRef<be<uint32_t>>(e.object_array + 4 * i);
}

uint32_t ObjectFindAreaAtPoint(uint32_t agent, uint32_t object, const math::Vec3* p, uint8_t* near) {
  *near = 0;
  const uint16_t mask = GuestRef<AreaAgent>(agent).parameter_half;
  uint32_t fallback = 0;
  for (uint32_t i = 0; i < ObjectAttachedCount(object); ++i) {
    const uint32_t t = ObjectAttached(object, i);
    if (t == 0) continue;
    const uint32_t j = AttachedAreaObject(t, mask);
    if (j == 0) continue;
    const uint32_t box = GuestRef<GameObject>(t).bounds;
    if (box == 0 || math::AabbContainsPoint(&GuestRef<math::Aabb>(box), p) == 0) continue;
    const uint32_t r = objects::GetOwnerLink(j);
    if (r == 0 || TableRecordContainsPointOuter(r, p) == 0) continue;
    if (TableRecordContainsPoint(r, p) != 0) {
      *near = 0;
      return j;
    }
    // The walk goes on after a near hit, since a later area may hold the point exactly.
    fallback = j;
    *near = 1;
  }
  return fallback;
}

uint32_t ObjectFindAreaAt(uint32_t agent, uint32_t object, uint32_t point, uint32_t near) {
  uint8_t n = 0;
  const uint32_t found = ObjectFindAreaAtPoint(agent, object, &GuestRef<math::Vec3>(point), &n);
  GuestRef<uint8_t>(near) = n;
  return found;
}

}  // namespace tarn::areas
