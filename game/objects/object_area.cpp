#include "game/objects/object_area.h"

#include "game/core/guest_ref.h"
#include "game/objects/game_object.h"

namespace tarn::objects {

using core::GuestRef;

uint32_t GetOwnerLinkChecked(uint32_t record) {
  const OwnerLinkHead* r = core::GuestRecordOrNull<const OwnerLinkHead>(record);
  if (r == nullptr) return 0;
  if (r->link_flags & ObjectLinkBits::kOwnLink) return r->link;
  if (!(r->link_flags & ObjectLinkBits::kOwnersLink)) return 0;
  const OwnerLinkHead* owner = core::GuestRecordOrNull<const OwnerLinkHead>(r->link);
  return owner != nullptr ? uint32_t(owner->link) : 0u;
}

uint32_t GetOwnerLink(uint32_t record) {
  if (record == 0) return 0;
  const OwnerLinkHead& r = GuestRef<OwnerLinkHead>(record);
  if (r.link_flags & ObjectLinkBits::kOwnLink) return r.link;
  if (!(r.link_flags & ObjectLinkBits::kOwnersLink) || r.link == 0) return 0;
  return GuestRef<OwnerLinkHead>(r.link).link;
}

// The area step of an object is not known: the object and the list are left as they are.
void ObjectAreaStep(uint32_t, uint32_t, uint32_t) {}

}  // namespace tarn::objects
