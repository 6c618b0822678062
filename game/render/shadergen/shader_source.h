// Shader source generation: one material graph, rooted at a node, becomes the HLSL of a vertex
// and a pixel shader for one render state. The nodes mark and emit their code into the eight
// sections of a ShaderGenContext; two outer templates paste the sections into the outputs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/render/shadergen/shader_gen_context.h"

namespace tarn::render {

// The draw state that the mesh and draw-list code builds on its stack for one draw.
struct DrawStateRecord {
  be<uint32_t> state_word;
  be<uint32_t> flag_word;
  be<uint32_t> context_word;
  be<uint32_t> zero;
  uint8_t zero_byte;
  uint8_t flag_byte;  // only the top three bits are set
  uint8_t padding[2];
};
static_assert(offsetof(DrawStateRecord, flag_word) == 4);
static_assert(offsetof(DrawStateRecord, flag_byte) == 17);
static_assert(sizeof(DrawStateRecord) == 20);

// The caller's vertex stream list: a count, then that many stream kinds.
struct VertexStreamList {
  be<uint32_t> count;
  be<uint32_t> kinds[1];
};
inline constexpr uint32_t kStreamKindNormal = 1;
inline constexpr uint32_t kStreamKindColour = 2;
// The lists a context can take: a longer one is damaged.
inline constexpr uint32_t kMaxVertexStreams = 16;

// The input links of the material root that the generator treats apart.
inline constexpr uint32_t kRootLinkA = 13;
inline constexpr uint32_t kRootLinkB = 14;
inline constexpr uint32_t kRootLink15 = 15;
inline constexpr uint32_t kRootLinkC = 16;
// The class whose link-15 node is emitted without its own inputs.
inline constexpr uint32_t kLink15DirectClass = 90;

// Of the draw-state flag word and flag byte, and of the second state word.
inline constexpr uint8_t kStateAFog = 0x80;          // state flags A: flag-word bit 3 or 4 (a part on a node)
inline constexpr uint8_t kStateAFogFar = 0x40;       // state flags A: left to the node classes
inline constexpr uint8_t kStateBSkinned = 0x01;      // state flags B: flag-word bits 5 to 7
inline constexpr uint8_t kStateCPacked = 0x40;       // state flags C: flag-word bit 15
inline constexpr uint8_t kStateCCoordinates = 0x80;  // state flags C: flag-word bit 14

// Writes the two texts (caller buffers of 0x20000 bytes) and answers 1; 0 when a node failed to
// emit or the run could not start (logged), the outputs then untouched. draw_state and the three
// nodes may be 0; second_state points at the required second state word.
uint8_t ShaderSourceGenerate(uint32_t graph, uint32_t draw_state, uint32_t root, uint32_t streams, uint32_t vertex_out,
                             uint32_t pixel_out, uint32_t first_node, uint32_t second_node, uint32_t extra_node,
                             uint32_t second_state);
// Fills the sections of a prepared context and pastes them into the outputs.
uint8_t ShaderSourceAssemble(uint32_t context, uint32_t root, uint32_t vertex_out, uint32_t pixel_out,
                             uint32_t first_node, uint32_t second_node, uint32_t link13, uint32_t link14,
                             uint32_t link16);
// Declares every interpolator register that holds a used component, at the width it uses.
void DeclareInterpolators(uint32_t occupancy, uint32_t context);

}  // namespace tarn::render
