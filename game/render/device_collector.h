// Collector steps of the render device layer: the device record with everything it holds, and
// fields that other records hold: a registered resource and a texture record.
#pragma once

#include <cstdint>

namespace tarn::render {

// Marks the device record once and relocates and marks what it holds: the grid mesh's buffers,
// its start-up objects, render textures, shader tables, saved render targets, front-buffer
// textures, registered resources, EDRAM lists, built-in shaders, base surfaces and the texture
// target array.
void GcMarkDeviceRecord(uint32_t record);
// Relocates the field; a registered resource in it is marked and, the first time, its four layers.
void GcRelocateMarkRefB(uint32_t field);
// Relocates the field; a texture record in it is marked with GcMarkTexture.
void GcRelocateMarkTextureField(uint32_t field);

}  // namespace tarn::render
