// The frame's index of render records in the frame arena, for the render side: the number of
// render records handed out this frame, then the handle of each in the order they were made.
#pragma once

#include <cstdint>

namespace tarn::types {

// Allocates (count + 1) words in the arena and fills them; returns their address, 0 (logged) when
// the page has no room for them.
uint32_t RenderRecordIndexBuild(uint32_t arena);

}  // namespace tarn::types
