#include "game/scene/scene_renderer_services.h"

#include "game/core/least_form_calls.h"

namespace tarn::scene {

void GcMarkMeshGlobals() { core::LeastFormCallRecord("GcMarkMeshGlobals", 0); }

}  // namespace tarn::scene
