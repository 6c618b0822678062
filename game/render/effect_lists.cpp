#include "game/render/effect_lists.h"

namespace tarn::render {

void EffectListsBuild(uint32_t) {}

void EffectListDrawBlended(uint32_t, uint32_t) {}

void EffectDrawWithCamera(uint32_t, uint32_t, uint32_t) {}

}  // namespace tarn::render
