// An animation record's id (AnimRecord::id) in the global object id list, as the animation playback
// manager gives it back when the character leaves the world.
#pragma once

#include <cstdint>

namespace tarn::characters {

// When the record's id word is not 0: the id leaves the global object id list and the word is 0.
void ObjectIdListUnregister(uint32_t anim_record);

}  // namespace tarn::characters
