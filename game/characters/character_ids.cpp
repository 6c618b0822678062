/*
 * Takes an animation record's id out of the global object id list and zeroes the word, so that a
 * second call finds 0 and returns early.
 */
#include "game/characters/character_ids.h"

#include "bridge/guest_function.h"
#include "game/characters/playback/anim_record.h"
#include "game/core/guest_ref.h"
#include "game/physics/object_id_list.h"

namespace tarn::characters {

void ObjectIdListUnregister(uint32_t anim_record) {
  orvix::be<uint32_t>& id = core::GuestRef<AnimRecord>(anim_record).id;
  if (id == 0) return;
  physics::RemoveFromIdList(physics::g_object_id_list.address(), id);
  id = 0;
}

TARN_GUEST_FUNCTION(ObjectIdListUnregister);

}  // namespace tarn::characters
