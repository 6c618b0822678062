/*
 * Draws a textured quad sized from a texture or from render target 0, resolves the used corner of
 * a render texture, and computes filter constants: 3 x 3 texel offsets and a 15-tap Gaussian
 * kernel. GaussianTapsCompute produces the kernel in host floats, and two writers store it in
 * different guest layouts. Structures handed to console calls live in a GuestStackFrame, because
 * those calls take guest addresses. Nothing is kept here between calls; results go to the device
 * or to the caller's memory.
 */
#include "game/render/screen_passes.h"

#include <algorithm>
#include <cmath>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/render/device_binds.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/gpu_resource.h"
#include "game/render/grid_pass_records.h"
#include "game/render/render_target_stack.h"
#include "game/render/resources/tiled_render_texture.h"
#include "game/render/resources/texture.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"

namespace tarn::render {

namespace {

using core::GuestRef;
using orvix::be;
namespace console = orvix::console;

constexpr uint32_t kPrimitiveTriangleStrip = 6;
// The used area is widened by this many texels before it is aligned down to kResolveAlignment.
constexpr int32_t kResolveMargin = 39;
// Must stay a power of two, because UsedEdge aligns by masking with this value less one.
constexpr int32_t kResolveAlignment = 8;
constexpr uint32_t kNeighbourhoodSide = 3;

// The vertex layout handed to GpuDrawUserData, with its size as the stride: position, then two
// pairs of texture coordinates.
struct QuadVertex {
  be<float> x, y, z, w;
  be<float> s0, t0, s1, t1;
};
static_assert(sizeof(QuadVertex) == 32);
struct QuadVertices {
  QuadVertex v[4];
};

struct ResolveRect {
  be<int32_t> left, top, right, bottom;
};
static_assert(sizeof(ResolveRect) == 16);

struct WeightRecords {
  ShaderConstant w[kKernelTaps];
};
struct TapWeights {
  be<float> w[kPassRegisterCount];
};

// The size of level 0 of texture, or of the colour surface of render target 0 for texture 0.
void QuadScale(uint32_t device, uint32_t texture, float& width, float& height) {
  bridge::GuestStackFrame frame;
  auto desc = frame.Local<console::GpuSurfaceDesc>();
  if (texture != 0) {
    console::GpuTextureGetLevelDesc(texture, 0, desc.address());
  } else if (const uint32_t surface = console::GpuGetRenderTarget(device, 0); surface != 0) {
    console::GpuSurfaceGetDesc(surface, desc.address());
    // Drops the reference that came with GpuGetRenderTarget; without this each untextured quad
    // would leave one behind on the surface.
    console::GpuResourceDecRef(surface);
  }
  // With neither a texture nor a render target the zeroed description gives 0 x 0, and the quad
  // collapses to a point.
  width = float(int32_t(uint32_t(desc->width)));
  height = float(int32_t(uint32_t(desc->height)));
}

// The resolved edge of a used fraction of size: widened, aligned, at most size.
int32_t UsedEdge(float fraction, int32_t size) {
  // 32-bit arithmetic that wraps, as the console's: a saturated edge comes out negative.
  const uint32_t widened = uint32_t(math::TruncateToInt32Saturated(fraction * float(size))) + uint32_t(kResolveMargin);
  // 39 is 32 plus 7, so masking down equals adding 32 and rounding up to 8: 640 + 39 = 679 gives
  // 672, while 641 + 39 = 680 stays 680. A full 1280 gives 1312, which the minimum cuts back to
  // 1280.
  const int32_t edge = int32_t(widened & ~uint32_t(kResolveAlignment - 1));
  return std::min(edge, size);
}

}  // namespace

void SamplerBind(uint32_t device, uint32_t sampler, uint32_t texture, uint32_t mag, uint32_t min) {
  console::GpuSetTexture(device, sampler, texture);
  DeviceSamplerStateSet(device, sampler, kSamplerMagFilter, mag);
  DeviceSamplerStateSet(device, sampler, kSamplerMinFilter, min);
}

void SamplerAddressSet(uint32_t device, uint32_t sampler, uint32_t u, uint32_t v) {
  DeviceSamplerStateSet(device, sampler, kSamplerAddressU, u);
  DeviceSamplerStateSet(device, sampler, kSamplerAddressV, v);
}

TextureSize TextureLevelSize(uint32_t texture) {
  if (texture == 0) return {0, 0};
  bridge::GuestStackFrame frame;
  auto desc = frame.Local<console::GpuSurfaceDesc>();
  console::GpuTextureGetLevelDesc(texture, 0, desc.address());
  return {int32_t(uint32_t(desc->width)), int32_t(uint32_t(desc->height))};
}

// The texture argument only supplies the size; binding it to a sampler is left to the caller, for
// instance through SamplerBind.
void TexturedQuadDraw(uint32_t device_record, uint32_t texture, uint32_t position, uint32_t coords0, uint32_t coords1,
                      uint32_t coords1_fallback, uint8_t) {
  const uint32_t device = GuestRef<DeviceRecord>(device_record).device;
  float w = 0, h = 0;
  QuadScale(device, texture, w, h);
  const FloatRect& p = GuestRef<FloatRect>(position);
  const FloatRect& c = GuestRef<FloatRect>(coords0);
  const uint32_t second_at = coords1 != 0 ? coords1 : coords1_fallback;
  bridge::GuestStackFrame frame;
  auto quad = frame.Local<QuadVertices>();  // zeroed: without second coordinates they stay 0
  for (uint32_t k = 0; k < 4; ++k) {
    // Bit 0 of k picks right and bit 1 picks bottom, giving top left, top right, bottom left,
    // bottom right. The strip needs this order for its two triangles to cover the rectangle.
    const bool right = (k & 1) != 0, bottom = (k & 2) != 0;
    QuadVertex& v = quad->v[k];
    // Fractions become pixels: with a width of 1280, x1 = 0.5 puts the right edge at 640.
    v.x = (right ? float(p.x1) : float(p.x0)) * w;
    v.y = (bottom ? float(p.y1) : float(p.y0)) * h;
    v.z = kQuadDepthConst;
    v.w = kHighConst;
    v.s0 = right ? c.x1 : c.x0;
    v.t0 = bottom ? c.y1 : c.y0;
    if (second_at != 0) {
      const FloatRect& s = GuestRef<FloatRect>(second_at);
      v.s1 = right ? s.x1 : s.x0;
      v.t1 = bottom ? s.y1 : s.y0;
    }
  }
  console::GpuDrawUserData(device, kPrimitiveTriangleStrip, 4, quad.address(), sizeof(QuadVertex));
  DeviceStateSet(device, kStateBlend, 0);
  DeviceStateToggle408(device_record, 0);
  DeviceStateSet(device, kStateBlend, 0);
}

void RttResolveUsedArea(uint32_t target, uint8_t flag, uint32_t used) {
  if (target == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "RttResolveUsedArea: no render texture to resolve");
    return;
  }
  const RenderTexture& t = GuestRef<RenderTexture>(target);
  const FloatRect& r = GuestRef<FloatRect>(used);
  const int32_t width = int32_t(uint32_t(t.texture_width)), height = int32_t(uint32_t(t.texture_height));
  const uint32_t texture = t.texture;
  if (texture == 0) return;
  bridge::GuestStackFrame frame;
  // left and top are never set and keep the frame's zeros, so the area starts at the texture's
  // corner; x0 and y0 of the used rectangle are not read.
  auto rect = frame.Local<ResolveRect>();
  const UsedEdges edges = UsedAreaEdges(width, height, r.x1, r.y1);
  rect->right = edges.right;
  rect->bottom = edges.bottom;
  RenderTextureResolve(texture, flag, rect.address(), 1);
  RenderTargetRestore();
}

// Each axis is rounded on its own: 0.5 by 0.5 of 1280 x 720 gives 672 and 392.
UsedEdges UsedAreaEdges(int32_t width, int32_t height, float x1, float y1) {
  return {UsedEdge(x1, width), UsedEdge(y1, height)};
}

uint32_t TexelOffsets3x3(uint32_t, uint32_t width, uint32_t height, uint32_t out) {
  if (out == 0) return 0;
  // Width and height are divisors, so neither may be 0.
  const float sx = kHighConst / float(int32_t(width)), sy = kHighConst / float(int32_t(height));
  const float column[kNeighbourhoodSide] = {kOffsetColumnConst * sx, kLowConst * sx, sx};
  PassRegisters& regs = GuestRef<PassRegisters>(out);
  for (int32_t j = -1; j <= 1; ++j) {
    for (uint32_t k = 0; k < kNeighbourhoodSide; ++k) {
      // Registers run row by row: j = 0 and k = 2 is register 5, which gets column[2] and 0 * sy.
      ShaderConstant& reg = regs.r[uint32_t(j + 1) * kNeighbourhoodSide + k];
      reg.v[0] = column[k];
      reg.v[1] = float(j) * sy;
    }
  }
  return 1;
}

// The square of sigma divides in both the norm and the exponent, so sigma must not be 0. The
// exponential is taken in double and narrowed to float before the product.
float GaussianWeight(float x, float, float sigma) {
  const float s2 = sigma * sigma;
  const float norm = kHighConst / std::sqrt(kKernelNormConst * s2);
  return norm * float(std::exp(double(-(x * x) / (s2 * kKernelSpreadConst))));
}

// Fills the centre first, then taps 1 to 7 on one side, then copies them to the other side. With
// offset_scale 1 and 1280 texels, tap 3 lies at 3/1280. texel_count and sigma must not be 0.
GaussianTaps GaussianTapsCompute(float sigma, float weight_scale, float offset_scale, int64_t texel_count) {
  GaussianTaps t{};
  const float step = offset_scale / float(double(texel_count));
  t.offsets[0] = kLowConst;
  t.weights[0] = GaussianWeight(kLowConst, 0.0f, sigma);
  const float s2 = sigma * sigma;
  const float norm = kHighConst / std::sqrt(kKernelNormConst * s2);
  const float spread = s2 * kKernelSpreadConst;
  constexpr uint32_t kSide = kKernelTaps / 2;
  for (uint32_t i = 1; i <= kSide; ++i) {
    const float fi = float(i);
    const float e = float(std::exp(double(-(fi * fi) / spread)));
    t.offsets[i] = fi * step;
    // The order of the products is part of the result: float multiplication is not associative, so
    // regrouping can change the last bit.
    t.weights[i] = (e * norm) * weight_scale;
  }
  for (uint32_t i = 1; i <= kSide; ++i) {
    // Tap 1 is mirrored at index 8 and tap 7 at index 14, with the sign flipped and the weight
    // kept, so the kernel stays symmetric.
    t.offsets[kSide + i] = math::FlipSign(t.offsets[i]);
    t.weights[kSide + i] = t.weights[i];
  }
  return t;
}

// Takes offsets before weights, the reverse of BlurKernelCompute; both are plain guest addresses,
// so a swap would compile. Each weight is repeated in three components so that it scales them
// alike.
uint32_t GaussianKernelBuild(float sigma, float weight_scale, float offset_scale, uint32_t, int64_t texel_count,
                             uint32_t offsets, uint32_t weights) {
  const GaussianTaps t = GaussianTapsCompute(sigma, weight_scale, offset_scale, texel_count);
  auto& o = GuestRef<std::array<be<float>, kKernelTaps>>(offsets);
  WeightRecords& w = GuestRef<WeightRecords>(weights);
  for (uint32_t i = 0; i < kKernelTaps; ++i) {
    o[i] = t.offsets[i];
    w.w[i] = {t.weights[i], t.weights[i], t.weights[i], kHighConst};
  }
  return 1;
}

void BlurKernelCompute(uint32_t, uint32_t size, uint32_t weights, uint32_t offsets, float k1, float k2, float k3) {
  const GaussianTaps t = GaussianTapsCompute(k1, k2, k3, int64_t(int32_t(size)));
  TapWeights& w = GuestRef<TapWeights>(weights);
  PassRegisters& o = GuestRef<PassRegisters>(offsets);
  for (uint32_t i = 0; i < kPassRegisterCount; ++i) {
    const bool tap = i < kKernelTaps;
    // For i = 15 tap is false, which keeps the reads of t inside its 15 elements.
    w.w[i] = tap ? t.weights[i] : kLowConst;
    o.r[i] = {tap ? t.offsets[i] : kLowConst, kLowConst, kLowConst, kLowConst};
  }
}

}  // namespace tarn::render
