/*
 * Gives the collector a mesh step that does no work and touches no state.
 */
#include "game/scene/scene_renderer_services.h"


namespace tarn::scene {

void GcMarkMeshGlobals() {}

}  // namespace tarn::scene
