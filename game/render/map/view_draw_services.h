// What the batch draw and the scene passes need of the view renderer before it is built: the
// nearest-light step, the draw of a skinned scene object and the draw of one part of an entry in a
// scene pass. Each records its call.
#pragma once

#include <cstdint>

namespace tarn::render {

// The view renderer's step for an object's nearest light and its weight w (recorded as its bits).
void NearestLightShade(uint32_t renderer, uint32_t light, float w);
void NearestLightNone(uint32_t renderer);

// Draws a scene object whose mesh set has a bone table into the current target with the scene's
// current camera state. mode 1 is the shadow passes' mode.
void ObjectDrawInViewParts(uint32_t scene, uint32_t object, uint32_t mode);

}  // namespace tarn::render

namespace tarn::scene {

// The scene passes' draw of one mesh part of an entry under a copy of key (its buffers, its node
// matrix and its elements). Records (part, entry, pass), then the key's first three words.
void EntryPartPassDraw(uint32_t renderer, uint32_t part, uint32_t entry, uint32_t key, uint32_t pass);

}  // namespace tarn::scene
