/*
 * Files an object in the world's lists and raises its 16-bit count; objects with the kBoundsBox
 * type bit go through ObjectMarkAndUpdate before the filing.
 */
#include "game/app/world.h"
#include "game/app/world_lists.h"
#include "game/core/guest_ref.h"
#include "game/math/object_transform.h"
#include "game/objects/game_object.h"

namespace tarn::app {

void WorldRegisterObject(uint32_t world, uint32_t object) {
  objects::GameObject& o = core::GuestRef<objects::GameObject>(object);
  if (o.type & objects::ObjectTypeBits::kBoundsBox) math::ObjectMarkAndUpdate(object);
  WorldAddObjectToLists(world, object);
  o.count = uint16_t(o.count + 1);
}

}  // namespace tarn::app
