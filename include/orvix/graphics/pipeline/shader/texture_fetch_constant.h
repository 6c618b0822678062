// The texture fetch constant: six words of the GPU register file per texture slot. Declared here
// with the fields that sampler set-up reads.
#pragma once

#include <cstdint>

#include "orvix/graphics/pipeline/shader/bit_field.h"
#include "orvix/graphics/pipeline/shader/xenos_shader.h"

namespace orvix::graphics::xenos {

struct vn_gpu_texture_fetch_t {
  union {
    uint32_t value;
    BitField<10, 3> clamp_x;
    BitField<13, 3> clamp_y;
    BitField<16, 3> clamp_z;
  } dword_0;
  uint32_t dword_1;
  uint32_t dword_2;
  union {
    uint32_t value;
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
  } dword_5;
};
static_assert(sizeof(vn_gpu_texture_fetch_t) == 24);

}  // namespace orvix::graphics::xenos
