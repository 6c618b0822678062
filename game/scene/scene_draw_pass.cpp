#include "game/scene/scene_draw_pass.h"

namespace tarn::scene {

void SceneDrawPass(uint32_t) {}

}  // namespace tarn::scene
