// Shaders compiled from source text once and kept in the engine object's container under their
// kind and id.
#pragma once

#include <cstdint>

namespace tarn::render {

inline constexpr uint32_t kContainerKindShaderA = 8;  // first-kind (pixel) shaders
inline constexpr uint32_t kContainerKindShaderB = 7;  // second-kind (vertex) shaders

// source: NUL-terminated guest text; out: the wrapper field. 1 with *out holding the wrapper and
// one reference for the caller; 0 with *out 0 when compiling gave no shader.
uint32_t ShaderSourceLoadA(uint32_t, uint32_t source, uint32_t out, uint32_t shader_id);
uint32_t ShaderSourceLoadB(uint32_t, uint32_t source, uint32_t out, uint32_t shader_id);

}  // namespace tarn::render
