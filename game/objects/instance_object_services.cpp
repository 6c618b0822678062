/*
 * Copies an object's current transform into the slot directly behind it; the component item's
 * clone answers 0 whatever it is given.
 */
#include "game/objects/instance_object_services.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/objects/game_object.h"
#include "orvix/console/memory_routines.h"

namespace tarn::objects {

void ObjectSavePreviousTransform(uint32_t object) {
  const GameObject& o = core::GuestRef<GameObject>(object);
  if ((o.type & ObjectTypeBits::kSavedTransform) == 0 || o.transform == 0) return;
  // With the saved bit cleared the size covers a single transform, which makes it both the length
  // to copy and the offset of the previous copy.
  const uint32_t one = ObjectTransformBytes(o.type & ~ObjectTypeBits::kSavedTransform);
  orvix::console::GuestMemmove(o.transform + one, o.transform, one);
}
TARN_GUEST_FUNCTION(ObjectSavePreviousTransform);

uint32_t ComponentItemClone(uint32_t) { return 0; }

}  // namespace tarn::objects
