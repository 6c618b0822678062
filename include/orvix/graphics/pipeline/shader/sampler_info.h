// A sampler's state from a texture fetch instruction and its fetch constant. Compared and hashed as
// raw bytes: no gaps between fields, zero-filled before use.
#pragma once

#include <cstdint>

#include "orvix/graphics/pipeline/shader/parsed_instruction.h"
#include "orvix/graphics/pipeline/shader/texture_fetch_constant.h"
#include "orvix/graphics/pipeline/shader/xenos_shader.h"

namespace orvix::graphics {

struct SamplerInfo {
  xenos::TextureFilter min_filter;
  xenos::TextureFilter mag_filter;
  xenos::TextureFilter mip_filter;
  uint32_t clamp_u;
  uint32_t clamp_v;
  uint32_t clamp_w;
  xenos::AnisoFilter aniso_filter;
  uint32_t border_color;
  float lod_bias;
  uint32_t mip_min_level;
  uint32_t mip_max_level;

  // The instruction's filters where it names them, else the fetch constant's. Always true.
  static bool Prepare(const xenos::vn_gpu_texture_fetch_t& fetch, const ParsedTextureFetchInstruction& instr,
                      SamplerInfo* out);
  // XXH3-64 (seed 0) of the record's bytes.
  uint64_t hash() const;
  bool operator==(const SamplerInfo& other) const;
};
static_assert(sizeof(SamplerInfo) == 44, "SamplerInfo is hashed as raw bytes and must have no gaps");

}  // namespace orvix::graphics
