// Conversion between texel bytes and shader values, per pixel format.
#pragma once

#include "orvix/metal/host_functions.h"
#include "orvix/metal/texels.h"

namespace orvix::metal::detail {

// Without the view's swizzle.
Float4 DecodeTexel(MTL::PixelFormat format, const std::byte* texel);
// Writes what a colour attachment or write() stores; depth and stencil formats take their one
// value from x and leave the other part alone.
void EncodeTexel(MTL::PixelFormat format, std::byte* texel, const Float4& value);

// Unsigned integer formats as uint values, exactly; false for other formats (value untouched).
bool DecodeTexelUint(MTL::PixelFormat format, const std::byte* texel, Uint4& value);
bool EncodeTexelUint(MTL::PixelFormat format, std::byte* texel, const Uint4& value);

// Render-pass clears: every texel and sample of the image (one depth plane when z is given). Colour
// clears copy their rows on the device's row threads (on the caller's alone without a device).
void FillColor(const TexelImage& image, const Float4& color, uint32_t z, const MTL::Device* device);
// A clear colour of an unsigned integer format, kept exact in double; other formats as FillColor.
void FillColor(const TexelImage& image, const std::array<double, 4>& color, uint32_t z, const MTL::Device* device);
// The texel such a clear stores (8 bytes at most).
void EncodeClearColor(MTL::PixelFormat format, const std::array<double, 4>& color, std::byte* pattern);
// Depth or stencil alone: the other plane of a combined format keeps its values.
void FillDepth(const TexelImage& image, float depth, uint32_t z, const MTL::Device* device);
void FillStencil(const TexelImage& image, uint8_t stencil, uint32_t z, const MTL::Device* device);

#if defined(__SSE2__)
// The row kernels of packed RGBA8 and BGRA8 texels: the rows take the widest that the CPU runs, and
// each gives the bytes and values of the others, which tests hold them to. Each CPU that runs one
// runs those before it.
enum class Bytes4Kernel { kSse2, kAvx2, kAvx512 };
bool CanRun(Bytes4Kernel kernel);
void DecodeBytes4Row(Bytes4Kernel kernel, bool bgra, const std::byte* texels, std::span<Float4> out);
void EncodeBytes4Row(Bytes4Kernel kernel, bool bgra, std::byte* texels, std::span<const Float4> values);
#endif

}  // namespace orvix::metal::detail
