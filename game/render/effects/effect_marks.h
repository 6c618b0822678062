// What the scene renderer's collector step needs of the effect system before its marking is
// built: the mark of an effect object with parts and of one effect part. Each records its call.
#pragma once

#include <cstdint>

namespace tarn::render {

// Marks the effect object once. A least form: its parts are not visited yet.
void GcMarkPartsObject(uint32_t object);
// Marks the effect part once.
void GcMarkEffectPart(uint32_t part);

}  // namespace tarn::render
