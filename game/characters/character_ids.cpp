#include "game/characters/character_ids.h"

#include "game/core/guest_ref.h"
#include "game/objects/character_record.h"
#include "game/physics/object_id_list.h"

namespace tarn::characters {

void ObjectIdListUnregister(uint32_t character_record) {
  orvix::be<uint32_t>& id = core::GuestRef<objects::CharacterLinkSlots>(character_record).id;
  if (id == 0) return;
  physics::RemoveFromIdList(physics::g_object_id_list.address(), id);
  id = 0;
}

}  // namespace tarn::characters
