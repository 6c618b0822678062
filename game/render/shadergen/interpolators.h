// Interpolator allocation and the shared passed values: values that the vertex side computes and
// the pixel side reads travel component by component through eight four-component registers.
#pragma once

#include <cstdint>

#include "game/render/shadergen/shader_gen_context.h"

namespace tarn::render {

// Fills the ComponentList at list with n (at most 4) free components of the occupancy table (8
// rows of 4 bytes), preferably all in one row, and marks them used. With fewer than n free
// components the missing slots get (0, 0).
void AllocateInterpolatorComponents(uint32_t list, uint32_t occupancy, uint32_t n);
// One line per listed pair into the text at section: the pair and component i of name.
void EmitInterpolatorWrites(uint32_t list, uint32_t section, uint32_t name);
// A scratch text that gathers the listed components into one value.
uint32_t FormatInterpolatorRead(uint32_t list);

// Once per context each: the node's header and the value's vertex and pixel lines.
void EmitPassedValueA(uint32_t node, uint32_t context);
void EmitPassedValueB(uint32_t node, uint32_t context);
void EmitPassedValueC(uint32_t node, uint32_t context);
void EmitDedicatedVarying(uint32_t node, uint32_t context);

// The header line of node (its class name) appended to section 7 of context.
void EmitNodeHeader(uint32_t node, uint32_t context);

// The context of a describe call, or nullptr (logged) when context is no whole guest record.
ShaderGenContext* CheckedContext(uint32_t context);

}  // namespace tarn::render
