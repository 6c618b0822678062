#include "game/render/effects/effect_node_update.h"

#include "bridge/guest_function.h"
#include "game/core/least_form_calls.h"

namespace tarn::render {

void EffectNodeUpdate(uint32_t instance) { core::LeastFormCallRecord("EffectNodeUpdate", instance); }
TARN_GUEST_FUNCTION(EffectNodeUpdate);

}  // namespace tarn::render
