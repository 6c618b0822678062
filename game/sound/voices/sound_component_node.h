// The node family's root operations past the constructor and the two format operations (which
// sit with SoundComponentNode beside the multi-track output node): destruction, the empty
// operation that the node classes put in their table's open places, and the inherited slots.
#pragma once

#include <cstdint>

#include "game/sound/voices/sound_track_output_node.h"

namespace tarn::sound {

// The node's words as a destructor leaves them: nothing is owned at this level.
void SoundComponentNodeDtor(uint32_t node);
void SoundComponentNodeNoOperation(uint32_t node);
// The inherited operations into a node class's table; the class overrides what it has.
void SoundComponentNodeFillSlots(SoundOutClassTable& table);

}  // namespace tarn::sound
