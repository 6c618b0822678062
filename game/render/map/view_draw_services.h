// The view renderer's nearest-light step, as the batch draw calls it. It changes nothing: a caller
// may rely on nothing it returns or writes; it only notes itself in the draw order log.
#pragma once

#include <cstdint>

namespace tarn::render {

// The step for an object's nearest light and its weight w (noted as its bits).
void NearestLightShade(uint32_t renderer, uint32_t light, float w);
void NearestLightNone(uint32_t renderer);

}  // namespace tarn::render
