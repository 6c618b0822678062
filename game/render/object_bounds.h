// The spatial summary of a render object that game code outside the renderer asks for.
#pragma once

#include <cstdint>
#include <limits>

namespace tarn::render {

// The corners an empty box starts from: min at +bound, max at -bound, so that any part's box
// replaces them.
inline constexpr float kEmptyBoxBound = std::numeric_limits<float>::max();

// Writes to box (a guest Aabb) the union of the boxes of the object's base parts that have a mesh
// resource; an object without such parts gets the inverted empty box.
void ObjectVectorKernel(uint32_t object, uint32_t box);

}  // namespace tarn::render
