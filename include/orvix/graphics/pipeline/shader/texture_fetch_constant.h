// The texture fetch constant: six words of the GPU register file per texture slot, read by the
// sampler set-up, the texture cache and layout, and the code that translated shaders run.
#pragma once

#include <cstdint>

#include "orvix/graphics/pipeline/shader/bit_field.h"
#include "orvix/graphics/pipeline/shader/xenos_shader.h"
#include "orvix/graphics/pipeline/texture/format_info.h"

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
  union {
    uint32_t value;
    BitField<0, 6, TextureFormat> format;
    BitField<6, 2> endianness;
    BitField<12, 20> base_page;  // 4 KiB page of the base level
  } dword_1;
  // Sizes minus one; which fields hold them depends on the dimension.
  union {
    uint32_t value;
    BitField<0, 24> width_1d;
    BitField<0, 13> width_2d;  // also stacked and cube
    BitField<13, 13> height_2d;
    BitField<26, 6> depth_stacked;
    BitField<0, 11> width_3d;
    BitField<11, 11> height_3d;
    BitField<22, 10> depth_3d;
  } dword_2;
  union {
    uint32_t value;
    BitField<1, 12> swizzle;  // four 3-bit selectors, X lowest
    BitField<13, 6, int32_t> exp_adjust;  // results are multiplied by 2 to its power
    BitField<19, 2, TextureFilter> mag_filter;
    BitField<21, 2, TextureFilter> min_filter;
    BitField<23, 2, TextureFilter> mip_filter;
    BitField<25, 3, AnisoFilter> aniso_filter;
  } dword_3;
  union {
    uint32_t value;
    BitField<0, 1, bool> vol_mag_filter;  // between layers of a stacked texture: 1 linear
    BitField<1, 1, bool> vol_min_filter;
    BitField<2, 4> mip_min_level;
    BitField<6, 4> mip_max_level;
    BitField<12, 10, int32_t> lod_bias;  // in 1/32
  } dword_4;
  union {
    uint32_t value;
    BitField<0, 2> border_color;
    BitField<9, 2> dimension;  // xenos::DataDimension
    BitField<11, 1, bool> packed_mips;
    BitField<12, 20> mip_page;  // 4 KiB page of levels 1 and up
  } dword_5;
};
static_assert(sizeof(vn_gpu_texture_fetch_t) == 24);

// Fetch constant types (word 0 bits 0-1): 1 and 3 are not textures.
inline constexpr uint32_t kFetchConstantTypeInvalid = 0;
inline constexpr uint32_t kFetchConstantTypeTexture = 2;

}  // namespace orvix::graphics::xenos
