#include "game/objects/object_area.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/objects/game_object.h"

namespace tarn::objects {

using core::GuestRef;

uint32_t GetOwnerLink(uint32_t record) {
  if (record == 0) return 0;
  const OwnerLinkHead& r = GuestRef<OwnerLinkHead>(record);
  if (r.link_flags & ObjectLinkBits::kOwnLink) return r.link;
  if (!(r.link_flags & ObjectLinkBits::kOwnersLink) || r.link == 0) return 0;
  return GuestRef<OwnerLinkHead>(r.link).link;
}

int32_t GameObjectCompare(uint32_t a, uint32_t b) {
  const uint32_t x = GuestRef<be<uint32_t>>(a);
  const uint32_t y = GuestRef<be<uint32_t>>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}
TARN_GUEST_FUNCTION(GameObjectCompare);

void ObjectAreaStep(uint32_t object, uint32_t linked_objects, uint32_t zero) {
  core::LeastFormCallRecord("ObjectAreaStep", object, linked_objects, zero);
}

}  // namespace tarn::objects
