// The slot update as the spawn needs it before the particle update is built: the call is recorded
// and the slot left as it is.
#include "game/core/least_form_calls.h"
#include "game/scene/particles/batch_slot.h"

namespace tarn::scene {

void BatchSlotUpdate(uint32_t slot, uint32_t instance) { core::LeastFormCallRecord("BatchSlotUpdate", slot, instance); }

}  // namespace tarn::scene
