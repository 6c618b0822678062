/*
 * Shrinks a region of a source texture into a smaller render texture and, on the second path,
 * blurs the result and blends it with a history texture. The region mapping turns source fractions
 * into target fractions: the draw form feeds the quad, while the result form is what the caller
 * gets back. Both passes put rectangles and shader constants in a guest stack frame, because the
 * draw and upload calls take guest addresses. Within each step the shader and its constants are
 * set before the quad is drawn, and the resolve comes last, so that the next step can sample the
 * target's texture.
 */
#include "game/render/downsample_passes.h"

#include <cmath>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/render/device_binds.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/gpu_resource.h"
#include "game/render/render_target_stack.h"
#include "game/render/resources/tiled_render_texture.h"
#include "game/render/resources/texture.h"
#include "game/render/screen_passes.h"
#include "game/render/view_record.h"
#include "orvix/console/graphics.h"

namespace tarn::render {

namespace {

using core::GuestRef;
using orvix::be;
namespace console = orvix::console;

constexpr uint16_t kDownsamplePair = 7;
constexpr uint16_t kReducePair = 18;
constexpr uint16_t kBlurPair = 8;
constexpr uint16_t kHistoryPair = 22;
constexpr uint32_t kDownsampleRegisters = 15;
constexpr uint32_t kClearAll = 15;
constexpr uint32_t kOpaqueBlack = 0xFF000000;
constexpr int32_t kFullHeightTall = 736;
constexpr uint32_t kWeightRegisterFirst = 16;
// The view flag that switches the history off.
constexpr uint32_t kViewFlagNoHistory = 0x4;

int32_t Trunc(float x) { return math::TruncateToInt32Saturated(x); }

// Left and top are held to the low limit and right and bottom to the high one. The opposite sides
// go unchecked, so a left edge already past kHighConst keeps its value.
void Clamp(std::array<float, 4>& r) {
  if (r[0] < kLowConst) r[0] = kLowConst;
  if (r[1] < kLowConst) r[1] = kLowConst;
  if (r[2] > kHighConst) r[2] = kHighConst;
  if (r[3] > kHighConst) r[3] = kHighConst;
}

// Centres the scaled source in the target and returns its corner as a fraction of the target size.
// With wt = 430 and cw = 426, ox is 2 and the result is 2 / 430. If the scaled source is larger
// than the target the origin is negative, and both callers clamp it after adding their spans.
std::array<float, 2> RegionOrigin(const RegionSizes& s) {
  const int32_t cw = Trunc(float(s.ws) * kRegionScaleConst), ch = Trunc(float(s.hs) * kRegionScaleConst);
  const int32_t ox = (s.wt - cw) >> 1, oy = (s.ht - ch) >> 1;
  return {float(ox) / float(s.wt), float(oy) / float(s.ht)};
}

// Copies the four edges out of guest memory, so a later Store to the same address cannot change
// the values a pass works with.
std::array<float, 4> Load(uint32_t rect) {
  const FloatRect& r = GuestRef<FloatRect>(rect);
  return {r.x0, r.y0, r.x1, r.y1};
}
void Store(uint32_t rect, const std::array<float, 4>& v) { GuestRef<FloatRect>(rect) = {v[0], v[1], v[2], v[3]}; }

// The render texture's texture record, logged when absent: the passes cannot draw without it.
const TextureRecord* Target(const char* pass, uint32_t render_texture, uint32_t offset) {
  // A zero render texture address is treated like an empty texture field, so neither is
  // dereferenced.
  const uint32_t record = render_texture != 0 ? uint32_t(GuestRef<RenderTexture>(render_texture).texture) : 0u;
  if (record == 0) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "{}: render texture {} has no texture", pass, offset);
    return nullptr;
  }
  return &GuestRef<TextureRecord>(record);
}

// One step of the chain: the quad over target drawn from source_texture (sampler 0) beside the grid
// view's texture (sampler 1), then resolved over the target rectangle.
void ReduceStep(uint32_t device_record, uint32_t target, uint32_t target_texture, uint32_t source_texture,
                uint32_t position, uint32_t coords0, uint32_t coords1) {
  // The same position rectangle drives the quad and the resolve, so the area resolved is the area
  // drawn. The target must not be the source: it is written while sampler 0 reads.
  const uint32_t device = GuestRef<DeviceRecord>(device_record).device;
  TextureTargetBegin(target, 0);
  SamplerBind(device, 0, source_texture, 0, 0);
  SamplerBind(device, 1, RenderTextureTexture(GridViewRenderTexture()), 0, 0);
  TexturedQuadDraw(device_record, target_texture, position, coords0, coords1, coords1, 0);
  RttResolveUsedArea(target, 1, position);
}

}  // namespace

RegionDraw RegionMapDraw(const RegionSizes& s, const std::array<float, 4>& region) {
  const auto [left, top] = RegionOrigin(s);
  const float span_x = (region[2] - region[0]) * float(s.ws), span_y = (region[3] - region[1]) * float(s.hs);
  // The complement ~t equals -t - 1, so a truncated product of -426 gives nx = 425. The sign of
  // kRegionSpanConst therefore decides whether the span comes out positive.
  const int32_t nx = ~Trunc(kRegionSpanConst * span_x), ny = ~Trunc(kRegionSpanConst * span_y);
  RegionDraw d;
  d.target = {left, top, float(nx) / float(s.wt) + left, float(ny) / float(s.ht) + top};
  // The source rectangle below is built from nx and ny, not from the clamped target, so clamping
  // does not shorten what is sampled.
  Clamp(d.target);
  const float tx = kHighConst / float(s.ws), ty = kHighConst / float(s.hs);
  // Three source texels belong to each target texel: nx = 425 spans 1275. The multiplication is
  // unsigned because signed overflow would be undefined.
  const int32_t nx3 = int32_t(uint32_t(nx) * 3u), ny3 = int32_t(uint32_t(ny) * 3u);
  // Both corners move by the same tx and ty, which shifts the sampled area without changing its
  // size.
  d.source = {region[0] + tx, region[1] + ty, tx + (region[0] + float(nx3) / float(s.ws)),
              ty + (region[1] + float(ny3) / float(s.hs))};
  return d;
}

std::array<float, 4> RegionMapResult(const RegionSizes& s, const std::array<float, 4>& region) {
  const auto [left, top] = RegionOrigin(s);
  // The plain scaled size is used here, without the complement of RegionMapDraw, so this rectangle
  // need not match the drawn one exactly.
  const int32_t rw = Trunc(((region[2] - region[0]) * float(s.ws)) * kRegionScaleConst);
  const int32_t rh = Trunc(((region[3] - region[1]) * float(s.hs)) * kRegionScaleConst);
  std::array<float, 4> r = {left, top, left + float(rw) / float(s.wt), top + float(rh) / float(s.ht)};
  Clamp(r);
  return r;
}

uint32_t DownsamplePass(uint32_t device_record, uint32_t source_layer, uint32_t region, uint32_t result) {
  const DeviceRecord& d = GuestRef<DeviceRecord>(device_record);
  const uint32_t device = d.device;
  const uint32_t b = DeviceRenderTexture(device_record, kRenderTexture252);
  const TextureRecord* target = Target("DownsamplePass", b, kRenderTexture252);
  // Still reports 1, but result is left unwritten, so its earlier contents remain.
  if (target == nullptr) return 1;
  const uint32_t source = TextureRecordTexture(source_layer);
  const TextureSize src = TextureLevelSize(source);
  const RegionSizes sizes{src.width, src.height, target->width, target->height};
  const std::array<float, 4> r = Load(region);
  const RegionDraw draw = RegionMapDraw(sizes, r);

  bridge::GuestStackFrame frame;
  auto table = frame.Local<PassRegisters>();
  auto position = frame.Local<FloatRect>();
  auto coords = frame.Local<FloatRect>();
  Store(position.address(), draw.target);
  Store(coords.address(), draw.source);
  TexelOffsets3x3(0, uint32_t(src.width), uint32_t(src.height), table.address());
  ShaderPairBind(device_record, kDownsamplePair);
  console::GpuSetPixelShaderConstants(device, 0, table.address(), kDownsampleRegisters);
  TextureTargetBegin(b, 0);
  // The clear follows TextureTargetBegin so that it applies to this target, and precedes the quad,
  // which may cover just part of it.
  console::GpuClear(device, 0, 0, kClearAll, kOpaqueBlack, kLowConst, 0, 0);
  SamplerBind(device, 0, source, 0, 0);
  SamplerBind(device, 1, RenderTextureTexture(GridViewRenderTexture()), 0, 0);
  TexturedQuadDraw(device_record, target->texture, position.address(), coords.address(), 0, 0, 0);
  RttResolveUsedArea(b, 1, position.address());
  // The region was copied into r at the start, so result may be the same address as region.
  Store(result, RegionMapResult(sizes, r));
  return 1;
}

uint32_t BlurChainPass(uint32_t device_record, uint32_t view, uint32_t source_layer, uint32_t region,
                       uint32_t blur_rect) {
  const uint32_t device = GuestRef<DeviceRecord>(device_record).device;
  const uint32_t a = DeviceRenderTexture(device_record, kRenderTexture264);
  const uint32_t b = DeviceRenderTexture(device_record, kRenderTexture252);
  // C is needed by the last step alone, so its texture record is looked up there and a missing one
  // does not stop the reduction and blur.
  const uint32_t c = DeviceRenderTexture(device_record, kRenderTexture236);
  const TextureRecord* ta = Target("BlurChainPass", a, kRenderTexture264);
  const TextureRecord* tb = Target("BlurChainPass", b, kRenderTexture252);
  // Both lookups have run by now, so when both textures are missing each gets its own log line.
  if (ta == nullptr || tb == nullptr) return 1;
  const uint32_t source = TextureRecordTexture(source_layer);
  const TextureSize src = TextureLevelSize(source);
  const TextureSize sa = TextureLevelSize(ta->texture);
  // Decided by the size of the source texture, not of the region: a small region of a full-size
  // source still reaches the history step.
  const bool full = src.width == kFullViewWidth && (src.height == kFullViewHeight || src.height == kFullHeightTall);

  // Step 1: the reduction into A.
  const RegionSizes sizes{src.width, src.height, sa.width, sa.height};
  const std::array<float, 4> r = Load(region);
  const RegionDraw draw = RegionMapDraw(sizes, r);
  bridge::GuestStackFrame frame;
  auto table = frame.Local<PassRegisters>();
  auto offsets = frame.Local<std::array<be<float>, kKernelTaps>>();
  auto weights = frame.Local<PassRegisters>();  // the sixteenth register stays LowConst (zero)
  auto position = frame.Local<FloatRect>();
  auto coords = frame.Local<FloatRect>();
  Store(position.address(), draw.target);
  Store(coords.address(), draw.source);
  TexelOffsets3x3(0, uint32_t(src.width), uint32_t(src.height), table.address());
  ShaderPairBind(device_record, kReducePair);
  console::GpuSetPixelShaderConstants(device, 0, table.address(), kPassRegisterCount);
  ReduceStep(device_record, a, ta->texture, source, position.address(), coords.address(), 0);
  // Must be written before the blur loop, which uses this rectangle as position and as sampling
  // coordinates in both steps.
  Store(blur_rect, RegionMapResult(sizes, r));
  weights->r[kPassRegisterCount - 1] = {kLowConst, kLowConst, kLowConst, kLowConst};

  // Steps 2 and 3: vertical from A into B, horizontal from B back into A; both take a width.
  const BlurParams& p = *g_blur_params;
  struct Blur {
    uint32_t from, to;
    const TextureRecord* from_record;
    const TextureRecord* to_record;
    bool vertical;
  };
  // The order matters: A holds the reduction, and after the second step it holds the finished blur
  // that the history step samples.
  for (const Blur& blur : {Blur{a, b, ta, tb, true}, Blur{b, a, tb, ta, false}}) {
    // The kernel is rebuilt for each step, since it depends on the width of the texture being
    // read.
    GaussianKernelBuild(p.sigma, p.weight_scale, p.offset_scale, device_record, blur.from_record->width,
                        offsets.address(), weights.address());
    for (uint32_t k = 0; k < kPassRegisterCount; ++k) {
      // Registers past the last tap get a zero offset. The tap offset goes into y for the vertical
      // step and x for the horizontal one, replacing the reduction's offsets in table.
      const float o = k < kKernelTaps ? float((*offsets)[k]) : kLowConst;
      table->r[k] = blur.vertical ? ShaderConstant{kLowConst, o, kLowConst, kLowConst}
                                  : ShaderConstant{o, kLowConst, kLowConst, kLowConst};
    }
    ShaderPairBind(device_record, kBlurPair);
    console::GpuSetPixelShaderConstants(device, 0, table.address(), kPassRegisterCount);
    // Offsets fill registers 0 to 15, so the weights start at 16 and the two uploads do not
    // overlap.
    console::GpuSetPixelShaderConstants(device, kWeightRegisterFirst, weights.address(), kPassRegisterCount);
    GuestRef<FloatRect>(position.address()) = GuestRef<FloatRect>(blur_rect);
    ReduceStep(device_record, blur.to, blur.to_record->texture, blur.from_record->texture, position.address(),
               blur_rect, 0);
  }
  if (!full) return 1;

  // Step 4: the history composite into C.
  const TextureRecord* tc = Target("BlurChainPass", c, kRenderTexture236);
  if (tc == nullptr) return 1;
  ShaderPairBind(device_record, kHistoryPair);
  const uint32_t view_flags = GuestRef<ViewRecord>(view).flag_word;
  // With the flag set the blend factor is zero, but the composite is still drawn and C is still
  // resolved.
  const float v = (view_flags & kViewFlagNoHistory) != 0 ? kLowConst : float(g_grid_effect_params->history_blend);
  table->r[0] = {v, v, v, v};
  console::GpuSetPixelShaderConstants(device, 0, table.address(), 1);
  TextureTargetBegin(c, 0);
  SamplerBind(device, 0, ta->texture, 0, 0);
  // C is both the history being read and the target being drawn, so its resolve has to wait until
  // after the quad.
  SamplerBind(device, 1, tc->texture, 0, 0);
  GuestRef<FloatRect>(position.address()) = GuestRef<FloatRect>(blur_rect);
  TexturedQuadDraw(device_record, tc->texture, position.address(), blur_rect, blur_rect, blur_rect, 0);
  RenderTextureResolve(uint32_t(GuestRef<RenderTexture>(c).texture), 1, 0, 1);
  RenderTargetRestore();
  return 1;
}

}  // namespace tarn::render
