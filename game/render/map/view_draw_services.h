// What the batch draw and the scene passes need of the view renderer before it is built: the
// shader variant of a level's key, the nearest-light step and the draws of one scene object. Each
// records its call.
#pragma once

#include <cstdint>

namespace tarn::render {

// The view renderer's step for an object's nearest light and its weight w (recorded as its bits).
void NearestLightShade(uint32_t renderer, uint32_t light, float w);
void NearestLightNone(uint32_t renderer);

// Draws a scene object whose model has no part list, or (Parts) one whose model has one, into the
// current target with the scene's current camera state. mode 1 is the shadow passes' mode.
void ObjectDrawInView(uint32_t scene, uint32_t object, uint32_t mode, uint32_t unused);
void ObjectDrawInViewParts(uint32_t scene, uint32_t object, uint32_t mode);

}  // namespace tarn::render
