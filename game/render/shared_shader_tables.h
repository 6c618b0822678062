// What the render core shares with the device layer's draws: the two tables of shader records that
// its set-up fills (second kind: vertex, first kind: pixel) and the fallback matrix of the
// full-screen quads. An entry the set-up has not filled yet is 0, and binds no shader.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kShaderTableACount = 14;
inline constexpr uint32_t kShaderTableBCount = 16;

struct ShaderTableA {
  orvix::be<uint32_t> entries[kShaderTableACount];  // kind-A (pixel) shader records
};
struct ShaderTableB {
  orvix::be<uint32_t> entries[kShaderTableBCount];  // kind-B (vertex) shader records
};

// The entries the full-screen draws use.
inline constexpr uint32_t kScreenQuadShaderB = 8;
inline constexpr uint32_t kScreenQuadShaderA = 0;
inline constexpr uint32_t kOverlayShaderB = 6;
inline constexpr uint32_t kOverlayShaderA = 1;

extern bridge::PlacedGuestGlobal<ShaderTableA> g_shader_table_a;
extern bridge::PlacedGuestGlobal<ShaderTableB> g_shader_table_b;
extern bridge::PlacedGuestGlobal<math::Matrix44> g_fallback_matrix;
// Below this device pixel shader profile (g_pixel_shader_profile_id, the render level) the pixel
// table's last entry is not in use.
inline constexpr int32_t kFullPixelTableShaderLevel = 13;

// The shader object of a shader record, 0 for no record.
uint32_t ShaderObjectOf(uint32_t shader_record);

}  // namespace tarn::render
