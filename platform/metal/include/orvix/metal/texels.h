// Texel access for host implementations of kernels and draws, and for tests: the storage of any
// texture (private ones included) read and written as a shader would.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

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

// The texels for reading and writing: the whole texture is marked written, so that every device
// copy of it is made again.
TexelImage TextureImage(const MTL::Texture* texture, uint32_t level = 0, uint32_t slice = 0);
// The same texels for reading: the device's newer ones come to the host, but the texture is not
// marked written, so that its device copies stay current. Nothing may be written through it but
// what MarkTexelsWritten marks.
TexelImage TextureImageToRead(const MTL::Texture* texture, uint32_t level = 0, uint32_t slice = 0);
// The host writes a region of a level and slice taken with TextureImageToRead: device copies of
// the level and slice take these texels again (of a 3D texture, every texel), the rest stay.
void MarkTexelsWritten(const MTL::Texture* texture, uint32_t level, uint32_t slice, MTL::ScissorRect region);

// A fill of a region of a render target whose texels the Vulkan device keeps, done there: `fill`
// gets the layout of the level and slice's host texels (their contents may be older than the
// device's) and one sample's bytes, zeroed, to encode the texel in; it returns the planes that every
// sample of the region takes whole from it (0: no fill). The host's texels are left alone and the
// device keeps the newest, so that the target is neither fetched nor copied back whole. False, with
// nothing filled, where the device keeps no such target: the caller fills the host's texels.
enum TexelPlane : uint32_t { kTexelPlaneColor = 1, kTexelPlaneDepth = 2, kTexelPlaneStencil = 4 };
using TexelFill = std::function<uint32_t(const TexelImage& layout, std::span<std::byte> texel)>;
bool FillRegionOnDevice(const MTL::Texture* texture, uint32_t level, uint32_t slice, MTL::ScissorRect region,
                        const TexelFill& fill);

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

// Row forms of the above, for texels (x + i, y): the same values, with the format's and the
// swizzle's choices made once per row. x + size must not pass 2^32.
void ReadTexelRow(const TexelImage& image, uint32_t x, uint32_t y, std::span<Float4> out, uint32_t z = 0);
void WriteTexelRow(const TexelImage& image, uint32_t x, uint32_t y, std::span<const Float4> values, uint32_t z = 0);

// Sample() over a grid of coordinates, one u per column and one v per row: the columns' texels
// and weights are found once, and each source row is decoded once for all the columns it serves.
class GridSampler {
 public:
  GridSampler(const TexelImage& image, const MTL::SamplerDescriptor& sampler, std::span<const float> u);

  // Decoded source rows: one per thread.
  class Rows {
   public:
    // Rows y0 and y1 (addressed already; they may be one row), decoding only those not held.
    std::pair<const Float4*, const Float4*> Get(const TexelImage& image, int32_t y0, int32_t y1);

   private:
    struct Row {
      int32_t y = -1;
      std::vector<Float4> texels;
    };
    Row* Find(int32_t y);
    Row rows_[2];
  };

  // Sample(image, sampler, u[first + i], v) into out[i]; first + out.size() within u.
  void SampleRow(float v, size_t first, std::span<Float4> out, Rows& rows) const;
  // Sample(image, sampler, u[columns[i]], v) into out[i], for as many as both hold; the columns
  // within u.
  void SampleColumns(float v, std::span<const uint32_t> columns, std::span<Float4> out, Rows& rows) const;

  // The one texel a sample takes whole, where it lies inside: nearest filtering, or a bilinear tap
  // without a fraction. -1 where there is none. For column u[column], or for the row of v.
  int32_t WholeColumn(size_t column) const;
  int32_t WholeRow(float v) const;

 private:
  // The texels of one coordinate along one axis: the lower (nearest: the only) and the upper.
  struct Tap {
    int32_t index0, index1;
    bool outside0, outside1;
    float fraction;
  };
  Tap TapOf(float coordinate, int32_t size, MTL::SamplerAddressMode mode) const;
  // SampleRow and SampleColumns: out[i] at u[column_of(i)].
  template <class ColumnOf>
  void SampleAt(float v, ColumnOf column_of, std::span<Float4> out, Rows& rows) const;

  TexelImage image_;
  bool nearest_;
  MTL::SamplerAddressMode t_mode_;
  Float4 outside_;
  std::vector<Tap> columns_;
  bool columns_outside_ = false;  // whether any column's tap lies outside the image
};

// Shorthands over TextureImage.
Float4 ReadTexel(const MTL::Texture* texture, uint32_t x, uint32_t y, uint32_t slice = 0,
                 uint32_t level = 0);
void WriteTexel(MTL::Texture* texture, uint32_t x, uint32_t y, const Float4& value,
                uint32_t slice = 0, uint32_t level = 0);

}  // namespace orvix::metal
