// The shader variants of one material graph for one render state: each builder puts a fresh graph
// of variant nodes over the material root's input links, generates the texts of its variant
// slots and deletes its nodes again. MaterialShaderSetGenerate runs them in a fixed order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/render/shadergen/shader_gen_context.h"

namespace tarn::render {

inline constexpr uint32_t kVariantSlotCount = 8;

// The build buffer the variant builders fill: the vertex and pixel texts of the eight variant
// slots, and the class-63 node of the variant being built.
struct ShaderSourceSet {
  be<uint32_t> header[2];
  char vertex[kVariantSlotCount][kSectionSize];
  char pixel[kVariantSlotCount][kSectionSize];
  be<uint32_t> temporary_node;
};
static_assert(offsetof(ShaderSourceSet, vertex) == 0x8);
static_assert(offsetof(ShaderSourceSet, pixel) == 0x100008);
static_assert(offsetof(ShaderSourceSet, temporary_node) == 0x200008);
static_assert(sizeof(ShaderSourceSet) == 0x20000C);

inline uint32_t VertexTextAddress(uint32_t set, uint32_t slot) {
  return set + uint32_t(offsetof(ShaderSourceSet, vertex)) + slot * kSectionSize;
}
inline uint32_t PixelTextAddress(uint32_t set, uint32_t slot) {
  return set + uint32_t(offsetof(ShaderSourceSet, pixel)) + slot * kSectionSize;
}

// The generation flags word of the nodes that feed material links 8 and 9, where the classes that
// carry it keep it.
inline constexpr uint32_t kGenerationFlagsOffset = 436;
inline constexpr uint8_t kGenerationFirstNode = 0x01;
inline constexpr uint8_t kGenerationSecondNode = 0x02;

// Fills every variant slot of set for graph in the draw state (or 0) and the second state word
// at second_state; 1 when every variant was generated. The second state word ends with bit 4
// clear and bits 5 to 7 as they came. A builder stops the chain at its first failure.
uint8_t MaterialShaderSetGenerate(uint32_t graph, uint32_t set, uint32_t streams, uint32_t draw_state,
                                  uint32_t second_state);
// Slots 2 and 3; first and second are the nodes of material links 8 and 9, or 0.
uint8_t BuildShaderVariants23(uint32_t graph, uint32_t set, uint32_t streams, uint32_t draw_state,
                              uint32_t first_node, uint32_t second_node, uint32_t second_state);
// Slots 4 and 5.
uint8_t BuildShaderVariants45(uint32_t graph, uint32_t set, uint32_t streams, uint32_t draw_state,
                              uint32_t second_state);
// Slot 6.
uint8_t BuildShaderVariant6(uint32_t graph, uint32_t set, uint32_t streams, uint32_t draw_state,
                            uint32_t second_state);

}  // namespace tarn::render
