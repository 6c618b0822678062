// The frame's visible objects: gathered into the renderer's seven object lists by the view pass,
// then drawn by the object pass, once for the renderer's camera and once per projector.
#pragma once

#include <cstdint>

namespace tarn::scene {

// Sorts the frame's visible scene entries into the seven object lists.
void SceneGatherObjects(uint32_t renderer);
// The object pass for the renderer's own camera (projector 0) or for one projector record.
void SceneObjectsPass(uint32_t renderer, uint32_t projector);

}  // namespace tarn::scene
