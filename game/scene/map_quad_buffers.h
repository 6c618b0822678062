// The map view's quad buffers of the scene renderer (four dynamic vertex buffers of one quad and a
// shared index buffer).
#pragma once

#include <cstdint>

namespace tarn::scene {

inline constexpr uint32_t kQuadVerticesPerBuffer = 4;  // quad_buffer_count while the buffers exist

// Sets quad_buffer_count and makes the four vertex buffers and the index buffer. A least form:
// sets the count and records its call.
void MapQuadBuffersCreate(uint32_t renderer);
// Drops the renderer's buffers; quad_buffer_count becomes 0. A least form: clears the count and
// records its call.
void MapQuadBuffersRelease(uint32_t renderer);

}  // namespace tarn::scene
