// The texture fetch constant: six words of the GPU register file per texture slot. Declared here
// with the fields that sampler set-up and the texture cache read; the texture layout reads the
// addresses and sizes (texture_util).
#pragma once

#include <cstdint>

#include "orvix/graphics/pipeline/shader/bit_field.h"
#include "orvix/graphics/pipeline/shader/xenos_shader.h"

namespace orvix::graphics::xenos {

struct vn_gpu_texture_fetch_t {
  union {
    uint32_t value;
    BitField<0, 2> type;  // kFetchConstantTypeTexture for a texture
    BitField<2, 8> signs;  // a 2-bit sign code per source component, X lowest
    BitField<10, 3> clamp_x;
    BitField<13, 3> clamp_y;
    BitField<16, 3> clamp_z;
    BitField<22, 9> pitch;  // of the base level, in 32 texels
    BitField<31, 1, bool> tiled;
  } dword_0;
  // Bits 0-5 the format, 6-7 the endianness, 12-31 the base page: the texture cache and the
  // layout read them through their own word views.
  uint32_t dword_1;
  uint32_t dword_2;
  union {
    uint32_t value;
    BitField<1, 12> swizzle;  // four 3-bit selectors, X lowest
    BitField<19, 2, TextureFilter> mag_filter;
    BitField<21, 2, TextureFilter> min_filter;
    BitField<23, 2, TextureFilter> mip_filter;
    BitField<25, 3, AnisoFilter> aniso_filter;
  } dword_3;
  union {
    uint32_t value;
    BitField<2, 4> mip_min_level;
    BitField<6, 4> mip_max_level;
    BitField<12, 10, int32_t> lod_bias;  // in 1/32
  } dword_4;
  union {
    uint32_t value;
    BitField<0, 2> border_color;
    BitField<9, 2> dimension;  // xenos::DataDimension
    BitField<11, 1, bool> packed_mips;
  } dword_5;
};
static_assert(sizeof(vn_gpu_texture_fetch_t) == 24);

// Fetch constant types (word 0 bits 0-1): 1 and 3 are not textures.
inline constexpr uint32_t kFetchConstantTypeInvalid = 0;
inline constexpr uint32_t kFetchConstantTypeTexture = 2;

}  // namespace orvix::graphics::xenos
