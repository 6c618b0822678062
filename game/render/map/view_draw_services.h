// What the batch draw needs of the view renderer before it is built: the nearest-light step. Each
// records its call.
#pragma once

#include <cstdint>

namespace tarn::render {

// The view renderer's step for an object's nearest light and its weight w (recorded as its bits).
void NearestLightShade(uint32_t renderer, uint32_t light, float w);
void NearestLightNone(uint32_t renderer);

}  // namespace tarn::render
