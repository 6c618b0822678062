// What the batch draw needs of the view renderer before it is built: the shader variant of a
// level's key and the nearest-light step. Each records its call.
#pragma once

#include <cstdint>

namespace tarn::render {

// 1 when the level has a variant table to bind from, else 0 (nothing could be bound). key is the
// address of the shader key pair. Records the level, the key word and the light set's second word.
uint8_t ShaderVariantBind(uint32_t level, uint32_t lights, uint32_t key);
// The view renderer's step for an object's nearest light and its weight w (recorded as its bits).
void NearestLightShade(uint32_t renderer, uint32_t light, float w);
void NearestLightNone(uint32_t renderer);

}  // namespace tarn::render
