// The effect system's draw of one effect item of the renderer's effect lists.
#pragma once

#include <cstdint>

namespace tarn::render {

// Draws the effect's batch transforms under the caller's effect set-up; flag is 0 for the even
// lists, 1 for the odd ones. A least form: the call is recorded.
void BatchTransformUpdate(uint32_t effect, uint32_t flag);

}  // namespace tarn::render
