// What the render core needs of the mesh code before it is built: its collector step, which records
// its call.
#pragma once

#include <cstdint>

namespace tarn::scene {

void GcMarkMeshGlobals();

}  // namespace tarn::scene
