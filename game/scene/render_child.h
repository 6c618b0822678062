// The render-side child of a world record, before the scene side builds it: its release (the
// caller frees the block) and its collector mark. Both record their calls.
#pragma once

#include <cstdint>

namespace tarn::scene {

void RenderChildRelease(uint32_t child);
void RenderChildGcMark(uint32_t child);

}  // namespace tarn::scene
