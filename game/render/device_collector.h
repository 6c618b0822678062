// Collector steps of the render device layer for fields that other records hold: a registered
// resource and a texture record.
#pragma once

#include <cstdint>

namespace tarn::render {

// Relocates the field; a registered resource in it is marked and, the first time, its four layers.
void GcRelocateMarkRefB(uint32_t field);
// Relocates the field; a texture record in it is marked with GcMarkTexture.
void GcRelocateMarkTextureField(uint32_t field);

}  // namespace tarn::render
