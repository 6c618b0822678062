#include "game/natives/world_list_natives.h"

#include "bridge/guest_function.h"
#include "game/app/world.h"
#include "game/app/world_lists.h"
#include "game/natives/current_object.h"
#include "game/objects/object_release.h"
#include "game/script/component_set.h"
#include "game/script/event_queue.h"

namespace tarn::natives {

namespace {

// The world, while it takes objects into its lists and out of them; else 0.
uint32_t ListingWorld() {
  const uint32_t world = *app::kCurrentWorld;
  return world != 0 && core::GuestRef<app::WorldRecord>(world).registration_mode != 0 ? world : 0;
}

}  // namespace

uint8_t NativeObjectIsOutsideWorld() {
  const uint32_t object = CurrentObject();
  if (object == 0) return 0;
  return (Object(object).flags8 & objects::ObjectFlagBits::kListed) == 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeObjectIsOutsideWorld);

void NativeObjectLeaveWorldLists() {
  const uint32_t object = CurrentObject();
  const uint32_t world = ListingWorld();
  if (object != 0 && world != 0) app::WorldRemoveObjectFromLists(world, object);
}
TARN_GUEST_FUNCTION(NativeObjectLeaveWorldLists);

void NativeObjectEnterWorldLists() {
  const uint32_t object = CurrentObject();
  const uint32_t world = ListingWorld();
  if (object != 0 && world != 0) app::WorldAddObjectToLists(world, object);
}
TARN_GUEST_FUNCTION(NativeObjectEnterWorldLists);

void NativeObjectRemoveFromWorld(uint8_t keep) {
  const uint32_t object = CurrentObject();
  // The removal resets the extension's records (physics side, component set, parts): each must be
  // reachable at its size.
  if (object == 0 || ScriptObjectTreeOrZero("NativeObjectRemoveFromWorld", object) == 0) return;
  // The reset zeroes the set's count of queued events; it is read first so that they can be
  // dropped from the queue afterwards.
  const uint32_t set =
      (Object(object).type & objects::ObjectTypeBits::kComponentSet) ? objects::GameObjectComponentSet(object) : 0;
  const uint16_t queued = set != 0 ? uint16_t(core::GuestRef<script::ComponentSet>(set).reset_word) : 0;
  const uint16_t old_state = Object(object).state;
  objects::GameObjectRemoveFromWorld(object, keep);
  if (const uint32_t world = *app::kCurrentWorld; world != 0) {
    app::ObjectStateChanged(world, object, old_state, 1);
  }
  if (queued > 0) {
    core::GuestRef<script::ComponentSet>(set).reset_word = queued;
    script::EventsRemoveForSet(set, queued);
  }
}
TARN_GUEST_FUNCTION(NativeObjectRemoveFromWorld);

}  // namespace tarn::natives
