// What the render core needs of the mesh code before it is built: its collector step, which records
// its call.
#pragma once

#include <cstdint>

namespace tarn::scene {

// The collector step over the mesh code's globals: none of them holds a heap block here, so it
// moves and marks nothing.
void GcMarkMeshGlobals();

}  // namespace tarn::scene
