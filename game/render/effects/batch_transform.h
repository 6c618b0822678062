// What the effect lists need of the effect system's drawing before it is built: one effect's batch
// transforms and draw under the caller's effect set-up. It records its call.
#pragma once

#include <cstdint>

namespace tarn::render {

// flag: 0 for the even effect lists, 1 for the odd ones.
void BatchTransformUpdate(uint32_t effect, uint32_t flag);

}  // namespace tarn::render
