/*
 * Defines EffectNodeUpdate with an empty body, so a call returns at once.
 */
#include "game/render/effects/effect_node_update.h"

#include "bridge/guest_function.h"

namespace tarn::render {

void EffectNodeUpdate(uint32_t) {}
TARN_GUEST_FUNCTION(EffectNodeUpdate);

}  // namespace tarn::render
