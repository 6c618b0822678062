// Texel access for host implementations of kernels and draws, and for tests: the storage of any
// texture (private ones included) read and written as a shader would.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "Metal/MTLTypes.hpp"

namespace MTL {
class SamplerDescriptor;
class Texture;
}  // namespace MTL

namespace orvix::metal {

using Float4 = std::array<float, 4>;
using Uint4 = std::array<uint32_t, 4>;

// One level and slice of a texture as the texture (or view) sees it.
struct TexelImage {
  std::byte* data = nullptr;  // texel (0, 0, 0), sample 0; null when the level or slice is absent
  size_t bytes_per_row = 0;
  size_t bytes_per_image = 0;  // distance between depth planes
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 0;
  uint32_t samples = 1;
  uint32_t bytes_per_sample = 0;
  MTL::PixelFormat format = MTL::PixelFormatInvalid;
  MTL::TextureSwizzleChannels swizzle = MTL::TextureSwizzleChannels::Default();

  std::byte* Texel(uint32_t x, uint32_t y, uint32_t z = 0, uint32_t sample = 0) const {
    return data + z * bytes_per_image + y * bytes_per_row + (size_t(x) * samples + sample) * bytes_per_sample;
  }
};

TexelImage TextureImage(const MTL::Texture* texture, uint32_t level = 0, uint32_t slice = 0);

// As read() returns it: normalised formats in [0, 1], sRGB decoded, integer formats as their
// values, depth or stencil in x; the view's swizzle applied. Sample 0 of multisampled images.
Float4 ReadTexel(const TexelImage& image, uint32_t x, uint32_t y, uint32_t z = 0);
// As write() stores it: clamped, rounded to nearest even, sRGB encoded; every sample. Depth
// formats take the depth from x and keep their stencil.
void WriteTexel(const TexelImage& image, uint32_t x, uint32_t y, const Float4& value, uint32_t z = 0);
// As read() of a texture<uint> returns it: the channels of an unsigned integer format exactly,
// absent ones 0 (alpha 1), the view's swizzle applied; 0 for other formats. Sample 0.
Uint4 ReadTexelUint(const TexelImage& image, uint32_t x, uint32_t y, uint32_t z = 0);
// As write() of uint values stores them into an unsigned integer format: each channel saturated
// to its width; every sample. Other formats are left alone.
void WriteTexelUint(const TexelImage& image, uint32_t x, uint32_t y, const Uint4& value, uint32_t z = 0);
// As sample() returns it at level 0: normalised coordinates, the sampler's magnification filter
// and address modes.
Float4 Sample(const TexelImage& image, const MTL::SamplerDescriptor& sampler, float u, float v);

// Shorthands over TextureImage.
Float4 ReadTexel(const MTL::Texture* texture, uint32_t x, uint32_t y, uint32_t slice = 0,
                 uint32_t level = 0);
void WriteTexel(MTL::Texture* texture, uint32_t x, uint32_t y, const Float4& value,
                uint32_t slice = 0, uint32_t level = 0);

}  // namespace orvix::metal
