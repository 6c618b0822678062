// The projector light of the renderer: the light being bound and the one bound before it share a
// blend factor, and the light that the factor favours carries the blend-active flag.
#pragma once

#include <cstdint>

namespace tarn::render {

// Constant registers of the device's shadow (pixel registers from 256) and samplers of the bind.
inline constexpr uint32_t kBlendBlockRegister = 266;
inline constexpr uint32_t kProjectorPositionRegister = 260;  // plus the renderer's sampler base
inline constexpr uint32_t kProjectorSamplerFirst = 8;        // plus the renderer's sampler base
inline constexpr float kBlendOne = 1.0f;
inline constexpr float kBlendZero = 0.0f;

// Makes light (a LoadedRecord) the renderer's active projector light at blend factor t: the
// previous light's weight is t, the light's 1 - t; a t at or below 0 leaves the blend-active flag
// with the previous light, else hands it to the light. The blend block goes to its register; a
// light whose chain has a root render set also becomes the active light, and its slot position and
// the root's first texture are bound (the position only when the light holds a slot). Nothing
// without a renderer or a light (logged). The first argument is not read.
void LightBlendBind(uint32_t unused, uint32_t light, float t);
// The library texture of the render set's first texture reference, 0 when it holds none.
uint32_t RenderSetFirstTexture(uint32_t set);

}  // namespace tarn::render
