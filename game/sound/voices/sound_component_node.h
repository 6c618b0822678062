// The node family's root operations (SoundComponentNode, declared with the node interface's slots
// beside the multi-track output node): construction, destruction, the inherited format checks and
// the empty operation that the node classes put in their table's open places.
#pragma once

#include <cstdint>

#include "game/sound/voices/sound_track_output_node.h"

namespace tarn::sound {

// The description word and the format's code cleared, the output count stored, the pan angle 0.
// The caller sets its own class table.
void SoundComponentNodeCtor(uint32_t node, uint32_t output_count);
// The node's words as a destructor leaves them: nothing is owned at this level.
void SoundComponentNodeDtor(uint32_t node);
// 1 for 16-bit PCM (code 1) of one or two channels, else 0.
uint32_t SoundComponentNodeSupportsFormat(uint32_t node, uint32_t format);
// SupportsFormat, and an accepted format becomes the node's own: 1 or 0.
uint32_t SoundComponentNodeAcceptsFormat(uint32_t node, uint32_t format);
void SoundComponentNodeNoOperation(uint32_t node);
// The inherited operations into a node class's table; the class overrides what it has.
void SoundComponentNodeFillSlots(SoundOutClassTable& table);

}  // namespace tarn::sound
