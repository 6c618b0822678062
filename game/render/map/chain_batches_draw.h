// The shape-chain manager's triangle batches of the previous frame, drawn from the GPU buffer it
// wrote then: one list draw per draw entry with its textures and shaders, under a fixed block of
// render and sampler states that is put back afterwards.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// The placement record of a marker (the matrix word of its LoadedRecord): its position from the
// fifth word on.
struct MarkerPlacement {
  orvix::be<uint32_t> words[4];
  math::Vec3 position;
};
static_assert(sizeof(MarkerPlacement) == 28);

inline constexpr uint16_t kActiveMarker = 0x4000;      // LoadedRecord::flags
inline constexpr uint32_t kChainBatchesEnabled = 0x1;  // ViewRecord::flag_word of cameraAux
// ShapeDrawEntry::flags bits.
struct ChainEntryFlags {
  static constexpr uint8_t kBorderSamplers = 0x01;  // border addressing and point minification
  static constexpr uint8_t kCullOff = 0x02;        // state 56 := 0
};

inline constexpr uint32_t kChainVertexStride = 32;
inline constexpr uint32_t kChainStateObject = 49;
// Registers of the game's data: three of the batch block, the batch matrix (view_projection_t, the
// columns ToClip reads) and the pixel register of the batch colour.
inline constexpr uint32_t kVsRegChainBlock = 8;
inline constexpr uint32_t kVsRegChainMatrix = 4;
inline constexpr uint32_t kPsRegChainColour = 1;
// Entries of the shader tables: B (vertex), A (pixel; the highlighted pair when the pass record's
// lighting is linear with a colour).
inline constexpr uint32_t kChainShaderB[2] = {14, 15};
inline constexpr uint32_t kChainShaderA[2] = {5, 6};
inline constexpr uint32_t kChainShaderAHighlighted[2] = {11, 12};
// The two state floats of the game's data (states 204 and 208).
inline constexpr float kChainStateFloat204 = -0.0002f;
inline constexpr float kChainStateFloat208 = -1.0f;
inline constexpr float kChainMarkerScale = 0.5f;

extern bridge::PlacedGuestGlobal<math::Vec3> g_marker_position;  // kept from frame to frame
extern bridge::PlacedGuestGlobal<orvix::be<float>> g_chain_batch_level;
extern bridge::PlacedGuestGlobal<orvix::be<float>> g_chain_batch_block_param;

// Draws the batches; nothing without the cameraAux view, its enable bit or the shape manager.
void ChainBatchesDraw(uint32_t renderer);

}  // namespace tarn::render
