// The per-draw constant blocks that the translated shaders read from the uniform ring: the system
// constants, the user clip planes and the tessellation constants. Host values, little-endian.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"

namespace orvix::graphics::metal {

// No field below is byte-swapped, so the host's own byte order is what the shaders get; a
// big-endian build stops here instead of handing them reversed words.
static_assert(std::endian::native == std::endian::little);

// The translator's block followed by the two tessellation levels that only the Metal path adds.
struct SpirvSystemConstants {
  // Must stay the first member: at offset 0, each field keeps the offset it has in the
  // translator's own struct.
  SpirvShaderTranslator::SystemConstants constants;
  // With the added 1, a register value of 0.0 is stored as 1.0, and 3.0 as 4.0.
  float tessellation_level_min;  // VGT_HOS_MIN_TESS_LEVEL + 1
  float tessellation_level_max;  // VGT_HOS_MAX_TESS_LEVEL + 1
};
// The last translator word sits at 500, the two levels at 504 and 508, which makes 512 with no
// tail padding. The asserts below pin the offsets, so a field added to or resized in the
// translator's header fails the build instead of shifting what the shaders read.
static_assert(sizeof(SpirvSystemConstants) == 512);
static_assert(offsetof(SpirvSystemConstants, constants.flags) == 0);
static_assert(offsetof(SpirvSystemConstants, constants.vertex_index_load_address) == 4);
static_assert(offsetof(SpirvSystemConstants, constants.vertex_index_endian) == 8);
static_assert(offsetof(SpirvSystemConstants, constants.line_loop_closing_index) == 12);
static_assert(offsetof(SpirvSystemConstants, constants.vertex_base_index) == 16);
static_assert(offsetof(SpirvSystemConstants, constants.vertex_index_reset) == 20);
static_assert(offsetof(SpirvSystemConstants, constants.compute_memexport_vertex_count) == 24);
// Seven 4-byte words come first, so the planes start at 28, not on a 16-byte boundary. A
// 16-byte-aligned vector type here would move them to 32 and push the later fields along. Their 96
// bytes end at 124, where ndc_scale begins.
static_assert(offsetof(SpirvSystemConstants, constants.user_clip_planes) == 28);
static_assert(offsetof(SpirvSystemConstants, constants.ndc_scale) == 124);
static_assert(offsetof(SpirvSystemConstants, constants.point_vertex_diameter_min) == 136);
static_assert(offsetof(SpirvSystemConstants, constants.ndc_offset) == 140);
static_assert(offsetof(SpirvSystemConstants, constants.point_vertex_diameter_max) == 152);
static_assert(offsetof(SpirvSystemConstants, constants.point_constant_diameter) == 156);
static_assert(offsetof(SpirvSystemConstants, constants.point_screen_diameter_to_ndc_radius) == 164);
static_assert(offsetof(SpirvSystemConstants, constants.textures_resolution_scaled) == 172);
static_assert(offsetof(SpirvSystemConstants, constants.texture_swizzled_signs) == 176);
static_assert(offsetof(SpirvSystemConstants, constants.texture_swizzles) == 208);
static_assert(offsetof(SpirvSystemConstants, constants.alpha_test_reference) == 272);
static_assert(offsetof(SpirvSystemConstants, constants.alpha_to_mask) == 276);
static_assert(offsetof(SpirvSystemConstants, constants.edram_32bpp_tile_pitch_dwords_scaled) == 280);
static_assert(offsetof(SpirvSystemConstants, constants.edram_depth_base_dwords_scaled) == 284);
static_assert(offsetof(SpirvSystemConstants, constants.color_exp_bias) == 288);
static_assert(offsetof(SpirvSystemConstants, constants.edram_poly_offset_front_scale) == 304);
static_assert(offsetof(SpirvSystemConstants, constants.edram_blend_constant) == 480);
static_assert(offsetof(SpirvSystemConstants, constants.vertex_index_min) == 496);
static_assert(offsetof(SpirvSystemConstants, constants.vertex_index_max) == 500);
static_assert(offsetof(SpirvSystemConstants, tessellation_level_min) == 504);
static_assert(offsetof(SpirvSystemConstants, tessellation_level_max) == 508);

// The enabled user clip planes, packed from plane 0 in ascending order; the rest zero.
struct SpirvClipPlaneConstants {
  static constexpr uint32_t kPlaneCount = 6;
  // The slot is not the guest's plane number: with only planes 1 and 4 enabled, plane 1 is in slot
  // 0, plane 4 in slot 1, and slots 2 to 5 are zero.
  float planes[kPlaneCount][4];
};
static_assert(sizeof(SpirvClipPlaneConstants) == 96);
// Ties this block to the translator's array, so the plane storage cannot change size on one side
// alone.
static_assert(sizeof(SpirvClipPlaneConstants) == sizeof(SpirvShaderTranslator::SystemConstants::user_clip_planes));

struct SpirvTessellationConstants {
  float tessellation_level_min;  // VGT_HOS_MIN_TESS_LEVEL + 1
  float tessellation_level_max;  // VGT_HOS_MAX_TESS_LEVEL + 1
  // Fills bytes 8 to 15, so that index_endian starts the second 16-byte row.
  uint32_t reserved[2];
  uint32_t index_endian;  // VGT_DMA_SIZE bits 30-31
  uint32_t vertex_base_index;  // VGT_INDX_OFFSET
  uint32_t vertex_index_min;   // VGT_MIN_VTX_INDX
  uint32_t vertex_index_max;   // VGT_MAX_VTX_INDX
};
static_assert(sizeof(SpirvTessellationConstants) == 32);
static_assert(offsetof(SpirvTessellationConstants, index_endian) == 16);
static_assert(offsetof(SpirvTessellationConstants, vertex_index_max) == 28);

}  // namespace orvix::graphics::metal
