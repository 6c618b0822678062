/*
 * Resolves an area object to the child that stands for it, by the first child link alone, and on
 * to that child's bounds; a missing link, object or bounds yields 0.
 */
#include "game/areas/area_object.h"

#include "game/core/guest_ref.h"

namespace tarn::areas {

using core::GuestRef;

uint32_t AreaObjectChild(uint32_t area_object) {
  const AreaObject& o = GuestRef<AreaObject>(area_object);
  if (o.child_count == 0 || o.children == 0) return 0;
  const uint32_t link = GuestRef<orvix::be<uint32_t>>(o.children);
  return link != 0 ? uint32_t(GuestRef<AreaChildLink>(link).object) : 0;
}

uint32_t AreaObjectChildBox(uint32_t area_object) {
  const uint32_t child = AreaObjectChild(area_object);
  return child != 0 ? uint32_t(GuestRef<objects::GameObject>(child).bounds) : 0;
}

}  // namespace tarn::areas
