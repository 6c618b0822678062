// The library's side of the probe hooks: one call per hooked entry, made before the entry takes
// the library's lock, so that a hook may call back into the library.
#pragma once

#include <cstdint>

namespace orvix::console {

enum class GpuDrawEntry { kIndexed, kVertices, kVerticesAlt };

void ProbeDraw(GpuDrawEntry entry, uint32_t device, uint32_t first, uint32_t second);
void ProbeDrawUserData(uint32_t device, uint32_t primitive, uint32_t count, uint32_t data, uint32_t stride);
void ProbeSetTexture(uint32_t device, uint32_t sampler, uint32_t texture);
// Calls the blend hook of state, if it is a blend state.
void ProbeRenderState(uint32_t device, uint32_t state, uint32_t value);
void ProbeVertexShaderConstants(uint32_t first, uint32_t data, uint32_t count);
void ProbeSwap(uint32_t fetch);
// The interval as the hook leaves it.
uint32_t ProbePresentInterval(uint32_t interval);
void ProbeBindShader(uint32_t device, uint32_t shader, bool vertex);
void ProbeResolve(uint32_t flags, uint32_t rect, uint32_t texture, uint32_t point, uint32_t clear_colour);
void ProbeClear(uint32_t count, uint32_t rects, uint32_t flags, uint32_t colour);
void ProbeSetViewport(uint32_t device, uint32_t viewport);

}  // namespace orvix::console
