/*
 * Merges the sampler state in a texture fetch constant with the overrides carried by the fetch
 * instruction, giving one flat record. That record is hashed and compared as raw bytes, so Prepare
 * has to fill it before either is meaningful.
 */
#include "orvix/graphics/pipeline/shader/sampler_info.h"

#include <cstring>

#include <xxhash.h>

namespace orvix::graphics {

bool SamplerInfo::Prepare(const xenos::vn_gpu_texture_fetch_t& fetch, const ParsedTextureFetchInstruction& instr,
                          SamplerInfo* out) {
  // Clears padding as well as fields, since hash and operator== read every byte; leftover bytes
  // would make equal samplers look different.
  std::memset(out, 0, sizeof(*out));
  const ParsedTextureFetchInstruction::Attributes& attributes = instr.attributes;
  // The instruction's filter wins unless it is kUseFetchConst, which defers to the constant.
  auto choose = [](xenos::TextureFilter instruction_filter, xenos::TextureFilter constant_filter) {
    return instruction_filter == xenos::TextureFilter::kUseFetchConst ? constant_filter : instruction_filter;
  };
  out->min_filter = choose(attributes.min_filter, fetch.dword_3.min_filter);
  out->mag_filter = choose(attributes.mag_filter, fetch.dword_3.mag_filter);
  out->mip_filter = choose(attributes.mip_filter, fetch.dword_3.mip_filter);
  out->clamp_u = fetch.dword_0.clamp_x;
  out->clamp_v = fetch.dword_0.clamp_y;
  out->clamp_w = fetch.dword_0.clamp_z;
  out->aniso_filter = attributes.aniso_filter == xenos::AnisoFilter::kUseFetchConst
                          ? fetch.dword_3.aniso_filter.value()
                          : attributes.aniso_filter;
  out->border_color = fetch.dword_5.border_color;
  // The raw bias counts in 1/32 steps, so 16 becomes 0.5.
  out->lod_bias = float(fetch.dword_4.lod_bias.value()) / 32.0f;
  out->mip_min_level = fetch.dword_4.mip_min_level;
  out->mip_max_level = fetch.dword_4.mip_max_level;
  return true;
}

uint64_t SamplerInfo::hash() const { return XXH3_64bits(this, sizeof(*this)); }

bool SamplerInfo::operator==(const SamplerInfo& other) const { return std::memcmp(this, &other, sizeof(*this)) == 0; }

}  // namespace orvix::graphics
