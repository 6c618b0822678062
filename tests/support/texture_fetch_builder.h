// Texture fetch constants stated by their fields, written into a register file's slot.
#pragma once

#include <cstdint>

#include "orvix/graphics/pipeline/shader/texture_fetch_constant.h"
#include "orvix/graphics/pipeline/texture/texture_util.h"
#include "orvix/graphics/register_file.h"

namespace orvix::test {

// A test sets the fields it cares about and leaves the rest at their defaults, then calls Build
// for the six words or WriteTo to put them into registers. Width, height and depth must be at
// least 1, since they are stored minus one and 0 would wrap to all ones.
struct TextureFetchBuilder {
  uint32_t type = graphics::xenos::kFetchConstantTypeTexture;
  graphics::xenos::TextureFormat format = graphics::xenos::TextureFormat::k_8_8_8_8;
  graphics::xenos::DataDimension dimension = graphics::xenos::DataDimension::k2DOrStacked;
  uint32_t width = 64, height = 64, depth = 1;  // depth: slices of 3D, layers of stacked 2D
  uint32_t base_page = 0x100, mip_page = 0;
  uint32_t mip_min_level = 0, mip_max_level = 0;
  uint32_t pitch = 0;  // in 32 texels; 0: the width's
  bool tiled = false, packed_mips = false;
  uint32_t endianness = 0;
  uint32_t swizzle = 0x688;  // X, Y, Z, W
  uint32_t signs = 0;        // a 2-bit code per component
  graphics::xenos::TextureFilter mag = graphics::xenos::TextureFilter::kPoint;
  graphics::xenos::TextureFilter min = graphics::xenos::TextureFilter::kPoint;
  graphics::xenos::TextureFilter mip = graphics::xenos::TextureFilter::kPoint;
  uint32_t aniso = 0;
  uint32_t clamp_x = 0, clamp_y = 0, clamp_z = 0;
  uint32_t border_color = 0;
  int32_t exp_adjust = 0;
  bool vol_mag_linear = false, vol_min_linear = false;

  graphics::xenos::vn_gpu_texture_fetch_t Build() const {
    using graphics::xenos::DataDimension;
    graphics::xenos::vn_gpu_texture_fetch_t fetch{};
    fetch.dword_0.type = type;
    fetch.dword_0.signs = signs;
    fetch.dword_0.clamp_x = clamp_x;
    fetch.dword_0.clamp_y = clamp_y;
    fetch.dword_0.clamp_z = clamp_z;
    // Rounds up to whole units of 32 texels: width 64 gives 2, width 65 gives 3.
    fetch.dword_0.pitch = pitch ? pitch : (width + 31) / 32;
    fetch.dword_0.tiled = tiled;
    // The page lands above bit 12, so base_page 0x100 stands for address 0x100000.
    fetch.dword_1.value = base_page << 12 | endianness << 6 | uint32_t(format);
    switch (dimension) {
      case DataDimension::k1D: fetch.dword_2.value = width - 1; break;
      // 64 by 32 by 8 packs as 63, 31 << 11 and 7 << 22, which is 0x1C0F83F.
      case DataDimension::k3D: fetch.dword_2.value = (width - 1) | (height - 1) << 11 | (depth - 1) << 22; break;
      // Wider fields than in 3D: the default 64 by 64 by 1 gives 0x7E03F.
      default: fetch.dword_2.value = (width - 1) | (height - 1) << 13 | (depth - 1) << 26; break;
    }
    fetch.dword_3.swizzle = swizzle;
    fetch.dword_3.mag_filter = mag;
    fetch.dword_3.min_filter = min;
    fetch.dword_3.mip_filter = mip;
    fetch.dword_3.aniso_filter = graphics::xenos::AnisoFilter(aniso);
    fetch.dword_3.exp_adjust = exp_adjust;
    fetch.dword_4.vol_mag_filter = vol_mag_linear;
    fetch.dword_4.vol_min_filter = vol_min_linear;
    fetch.dword_4.mip_min_level = mip_min_level;
    fetch.dword_4.mip_max_level = mip_max_level;
    // The whole word is assigned first; done after the three fields below, it would wipe them.
    fetch.dword_5.value = mip_page << 12;
    fetch.dword_5.border_color = border_color;
    fetch.dword_5.dimension = uint32_t(dimension);
    fetch.dword_5.packed_mips = packed_mips;
    return fetch;
  }

  void WriteTo(graphics::RegisterFile& registers, uint32_t slot) const {
    const graphics::xenos::vn_gpu_texture_fetch_t fetch = Build();
    const uint32_t words[6] = {fetch.dword_0.value, fetch.dword_1.value, fetch.dword_2.value,
                               fetch.dword_3.value, fetch.dword_4.value, fetch.dword_5.value};
    // Six registers per slot: slot 1 fills 0x4806 to 0x480B.
    for (uint32_t i = 0; i < 6; ++i) registers.Write(0x4800 + 6 * slot + i, words[i]);
  }
};

}  // namespace orvix::test
