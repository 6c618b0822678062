#include "game/scene/scene_objects_pass.h"

namespace tarn::scene {

void SceneGatherObjects(uint32_t) {}

void SceneObjectsPass(uint32_t, uint32_t) {}

}  // namespace tarn::scene
