// What the device layer's screen passes share: the textured quad they draw with, the resolve of a
// render texture's used area that ends each of them, the constants of a 3 x 3 neighbourhood, and
// the Gaussian weights of the blur kernels.
#pragma once

#include <array>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kKernelTaps = 15;  // the centre, seven on each side

// Sampler states of the passes (each set with a sampler).
inline constexpr uint32_t kSamplerMagFilter = 404;
inline constexpr uint32_t kSamplerMinFilter = 408;
inline constexpr uint32_t kSamplerMipFilter = 412;
inline constexpr uint32_t kSamplerAddressW = 396;
inline constexpr uint32_t kSamplerClampAddress = 2;

// Binds texture (0 unbinds) to sampler and sets its magnification and minification filters.
void SamplerBind(uint32_t device, uint32_t sampler, uint32_t texture, uint32_t mag, uint32_t min);
// Sets the sampler's address modes U and V.
void SamplerAddressSet(uint32_t device, uint32_t sampler, uint32_t u, uint32_t v);
// Width and height of level 0 of a console texture (0 x 0 for none).
struct TextureSize {
  int32_t width, height;
};
TextureSize TextureLevelSize(uint32_t texture);

// A quad over position (fractions of the level-0 size of texture, or of render target 0 when
// texture is 0) with texture coordinates coords0 and, when given, coords1 (else coords1_fallback);
// without either the second coordinates are 0. Rectangles are FloatRects. Afterwards states 60 and
// 312 are 0. flag is not read.
void TexturedQuadDraw(uint32_t device_record, uint32_t texture, uint32_t position, uint32_t coords0, uint32_t coords1,
                      uint32_t coords1_fallback, uint8_t flag);
// Copies the used part of a RenderTexture (used: a FloatRect whose x1 and y1 are fractions of its
// size), widened by 32 texels and aligned up to 8, into its texture and restores the previous
// target. Nothing for a target without a texture record (or none at all, logged).
void RttResolveUsedArea(uint32_t target, uint8_t flag, uint32_t used);
// The right and bottom pixel edges RttResolveUsedArea resolves for used fractions of a size.
struct UsedEdges {
  int32_t right, bottom;
};
UsedEdges UsedAreaEdges(int32_t width, int32_t height, float x1, float y1);
// Writes the nine texel offsets of a 3 x 3 neighbourhood of a width x height texture into the x and
// y of registers 0 to 8 at out (z and w untouched): 1, or 0 when out is 0.
uint32_t TexelOffsets3x3(uint32_t ignored, uint32_t width, uint32_t height, uint32_t out);
// The Gaussian weight at x of spread sigma (single precision but for the exponential).
float GaussianWeight(float x, float ignored, float sigma);

// One blur kernel: offsets along one axis and weights of the 15 taps; entries 8 to 14 mirror 1 to 7.
struct GaussianTaps {
  std::array<float, kKernelTaps> offsets;
  std::array<float, kKernelTaps> weights;
};
// The centre weight is not scaled by weight_scale; the off-centre offsets step by
// offset_scale / texel_count.
GaussianTaps GaussianTapsCompute(float sigma, float weight_scale, float offset_scale, int64_t texel_count);
// Writes the 15 offsets (floats) and the 15 weight records {w, w, w, HighConst}. 1.
uint32_t GaussianKernelBuild(float sigma, float weight_scale, float offset_scale, uint32_t ignored,
                             int64_t texel_count, uint32_t offsets, uint32_t weights);
// One filter pass's kernel: 16 tap weights (floats; the sixteenth LowConst) and 16 offset registers
// {offset, LowConst, LowConst, LowConst} (the sixteenth all LowConst), from sigma k1, weight scale
// k2 and offset scale k3 over the size.
void BlurKernelCompute(uint32_t device_record, uint32_t size, uint32_t weights, uint32_t offsets, float k1, float k2,
                       float k3);

}  // namespace tarn::render
