// The mesh part of a render object's mesh set by its part id.
#pragma once

#include <cstdint>

namespace tarn::natives {

inline constexpr uint8_t kNoMeshPart = 0xFF;

// The position of the first of the mesh set's base parts (its first count) whose part id is id;
// kNoMeshPart when none has it or the render object has no mesh set.
uint8_t MeshPartIndexById(uint32_t render_object, uint32_t id);

}  // namespace tarn::natives
