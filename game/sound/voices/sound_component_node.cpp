#include "game/sound/voices/sound_component_node.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"

namespace tarn::sound {

using core::GuestRef;

TARN_GUEST_FUNCTION(SoundComponentNodeNoOperation);

void SoundComponentNodeDtor(uint32_t node) { GuestRef<SoundComponentNode>(node).description = 0; }

void SoundComponentNodeNoOperation(uint32_t) {}

void SoundComponentNodeFillSlots(SoundOutClassTable& table) {
  table.slots[kSoundNodeSlotSupportsFormat] = TARN_GUEST_ADDRESS(SoundComponentNodeSupportsFormat);
  table.slots[kSoundNodeSlotAcceptsFormat] = TARN_GUEST_ADDRESS(SoundComponentNodeAcceptsFormat);
  table.slots[kSoundNodeSlotNoOperation] = TARN_GUEST_ADDRESS(SoundComponentNodeNoOperation);
}

}  // namespace tarn::sound
