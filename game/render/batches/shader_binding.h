// A chosen shader variant bound with its material's parameter list: each parameter element names
// a constant register and gives its value literally (float, integer or boolean constants) or as
// one to four curves evaluated at the draw's time.
#pragma once

#include <cstdint>

namespace tarn::render {

// The stage's constant registers: an element reaching past them is skipped.
inline constexpr uint32_t kShaderStageRegisters = 256;

// Binds the vertex shader of the table's entry index and writes count parameter elements from
// elements (0 with count 0: none) into vertex constants.
void VertexShaderBindConstants(uint32_t table, uint32_t index, uint32_t elements, uint32_t count, float time);
// The same for the pixel shader; an entry without a shader binds none and still writes the elements.
void PixelShaderBindConstants(uint32_t table, uint32_t index, uint32_t elements, uint32_t count, float time);
// The two on device, the current device record's, which the caller already holds.
void VertexShaderBindConstantsOn(uint32_t device, uint32_t table, uint32_t index, uint32_t elements, uint32_t count,
                                 float time);
void PixelShaderBindConstantsOn(uint32_t device, uint32_t table, uint32_t index, uint32_t elements, uint32_t count,
                                float time);

}  // namespace tarn::render
