// The collector's mark of an object's animation record (AnimRecord). Its creation, copy and reset
// are the playback manager's (game/characters/playback/anim_record_ops.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/characters/playback/anim_record_ops.h"

namespace tarn::characters {

void GcMarkAnimPlayback(uint32_t record);

}  // namespace tarn::characters
