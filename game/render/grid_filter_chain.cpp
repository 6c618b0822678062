/*
 * Runs a fixed table of blur passes between four render textures and, separately, draws weighted
 * layers into a 3 x 3 atlas. GridFilterChain first gathers all its targets, then for each table
 * entry computes a kernel, uploads it, draws one quad and resolves it so that a later pass can
 * sample the result. GridLayerAtlasDraw binds no target itself and draws into whatever the caller
 * has bound. Both build their constants and rectangles in a guest stack frame, because the calls
 * they make take guest addresses.
 */
#include "game/render/grid_filter_chain.h"

#include <array>
#include <cstring>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/render/device_binds.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/gpu_resource.h"
#include "game/render/grid_pass_records.h"
#include "game/render/material_set.h"
#include "game/render/render_target_stack.h"
#include "game/render/resources/texture.h"
#include "game/render/screen_passes.h"
#include "game/render/texture_slot.h"
#include "orvix/console/graphics.h"

namespace tarn::render {

namespace {

using core::GuestRef;
using orvix::be;
namespace console = orvix::console;

constexpr float A = kLowConst;
constexpr float B = kHighConst;
constexpr float E = kAtlasLayoutConst;
constexpr uint32_t kWeightRegisterFirst = 16;
constexpr uint16_t kAtlasPair = 20;
constexpr uint32_t kLinearFilter = 1;
// The atlas blends each layer over what is there.
constexpr uint32_t kBlendSourceAlpha = 6, kBlendInverseSourceAlpha = 7;

struct FilterTarget {
  uint32_t render_texture;
  uint32_t texture;  // console texture
  uint16_t width, height;
};

// One row of the chain. size_from_height picks which side of the source the kernel is computed
// for, and constants is the number of registers uploaded for both weights and taps.
struct FilterPass {
  uint32_t source, destination;  // indexes of the four targets
  uint16_t pair;
  uint32_t constants;
  bool size_from_height;
  uint8_t resolve_flag;
  bool extra_sampler;
};
// Indexes 0 to 3 stand for render textures 252, 256, 260 and 264. The image goes 0 to 2 to 3, then
// back and forth between 0 and 1, and ends in 2. The second pass leaves its result in 3, which the
// last three read as the extra sampler, so they must stay behind it. Targets 0 and 2 are both
// overwritten on the way.
constexpr std::array<FilterPass, kFilterPassCount> kFilterPasses = {{
    {0, 2, 16, 8, false, 1, false},
    {2, 3, 8, 15, true, 1, false},
    {0, 1, 8, 15, false, 1, false},
    {1, 0, 8, 15, false, 1, false},
    {0, 1, 8, 15, false, 1, false},
    {1, 0, 8, 15, false, 0, true},
    {0, 1, 8, 15, false, 0, true},
    {1, 2, 9, 15, false, 0, true},
}};
constexpr uint32_t kExtraTarget = 3;  // filter target 4, on sampler 2 where a pass asks

struct TapWeights {
  be<float> w[kPassRegisterCount];
};

struct Cell {
  float x, y;
};
// In units of a cell's side and indexed by layer. The order is not row by row: layer 3 sits at (E,
// B), not at (A, B).
constexpr std::array<Cell, kAtlasLayerCount> kAtlasCells = {
    {{A, A}, {B, A}, {E, A}, {E, B}, {E, E}, {B, E}, {A, E}, {A, B}, {B, B}}};

// Follows the render texture to its texture record. On false, t is left as it was, so the caller
// must not use it.
bool FilterTargetOf(uint32_t render_texture, FilterTarget& t) {
  if (render_texture == 0) return false;
  const uint32_t record = GuestRef<RenderTexture>(render_texture).texture;
  if (record == 0) return false;
  const TextureRecord& r = GuestRef<TextureRecord>(record);
  t = {render_texture, r.texture, r.width, r.height};
  return true;
}

// The texture a layer draws with: its first sampler binding's fallback when it has one, else what
// the binding resolves to. 0 for a layer without a sampler.
uint32_t LayerTexture(uint32_t layer) {
  if (layer == 0) return 0;
  const MaterialSet& set = GuestRef<MaterialSet>(layer);
  if (set.record_count == 0) return 0;
  const MaterialRecord& record = set.records[0];
  if (record.stages == 0 || record.stage_count == 0) return 0;
  const uint32_t binding = MaterialStageAddress(record.stages, 0) + uint32_t(offsetof(MaterialStage, slot));
  const TextureSlot& slot = GuestRef<TextureSlot>(binding);
  if (slot.fallback != 0) return slot.fallback;
  // The resolved texture is read from the slot only after this call, which works on the binding in
  // place.
  ResolveBoundTexture(binding);
  return GuestRef<TextureSlot>(binding).resolved;
}

}  // namespace

uint32_t GridFilterChain(uint32_t device_record, uint32_t, uint32_t area) {
  std::array<FilterTarget, 4> t;
  FilterTarget second;
  const uint32_t offsets[4] = {kRenderTexture252, kRenderTexture256, kRenderTexture260, kRenderTexture264};
  bool ready = FilterTargetOf(GridViewRenderTexture(), second);
  // The call stands left of && so that each target is looked up even after an earlier one has
  // failed.
  for (uint32_t i = 0; i < t.size(); ++i) ready = FilterTargetOf(DeviceRenderTexture(device_record, offsets[i]), t[i]) && ready;
  if (!ready) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "GridFilterChain: a filter target or the grid view's target is missing");
    return 1;
  }
  const uint32_t device = GuestRef<DeviceRecord>(device_record).device;
  bridge::GuestStackFrame frame;
  auto constants = frame.Local<PassRegisters>();
  auto weights = frame.Local<TapWeights>();
  auto taps = frame.Local<PassRegisters>();
  for (uint32_t n = 0; n < kFilterPassCount; ++n) {
    const FilterPass& pass = kFilterPasses[n];
    const FilterTarget &s = t[pass.source], &d = t[pass.destination];
    const FilterKernel& k = kFilterKernelTable[n];
    *constants = {};
    // Fills both weights and taps for this pass; the scales and sigma come from the kernel table
    // row with the same index as the pass.
    BlurKernelCompute(device_record, pass.size_from_height ? s.height : s.width, weights.address(), taps.address(),
                      k.sigma, k.weight_scale, k.offset_scale);
    // The kernel's weights are plain floats, but a shader register has four components, so each
    // weight goes into the first and A fills the rest. Registers past pass.constants are filled
    // too but not uploaded.
    for (uint32_t i = 0; i < kPassRegisterCount; ++i) constants->r[i] = {weights->w[i], A, A, A};
    ShaderPairBind(device_record, pass.pair);
    console::GpuSetPixelShaderConstants(device, 0, constants.address(), pass.constants);
    // Here the taps go to the registers from 16 and the weights to those from 0, the other way
    // round from GridBlur in grid_pass.cpp.
    console::GpuSetPixelShaderConstants(device, kWeightRegisterFirst, taps.address(), pass.constants);
    TextureTargetBegin(d.render_texture, 0);
    SamplerBind(device, 0, s.texture, 0, 0);
    SamplerAddressSet(device, 0, kSamplerClampAddress, kSamplerClampAddress);
    SamplerBind(device, 1, second.texture, 0, 0);
    if (pass.extra_sampler) {
      SamplerBind(device, 2, t[kExtraTarget].texture, kLinearFilter, kLinearFilter);
      SamplerAddressSet(device, 2, kSamplerClampAddress, kSamplerClampAddress);
    }
    // The same area serves as drawn and sampled rectangle, so the image keeps its place from pass
    // to pass.
    TexturedQuadDraw(device_record, d.texture, area, area, 0, 0, 0);
    // The last pass is one of these, so samplers 0 and 2 are empty when the chain returns, while
    // sampler 1 still holds the grid view's texture.
    if (pass.extra_sampler) {
      console::GpuSetTexture(device, 0, 0);
      console::GpuSetTexture(device, 2, 0);
    }
    RttResolveUsedArea(d.render_texture, pass.resolve_flag, area);
  }
  return 1;
}

// Leaves kStateZEnable and kStateCull at 0 and state 308 at 1; the caller restores what it needs.
void GridLayerAtlasDraw(uint32_t device_record, uint32_t layers) {
  const uint32_t device = GuestRef<DeviceRecord>(device_record).device;
  DeviceStateSet(device, kStateZEnable, 0);
  DeviceStateSet(device, kState308, 0);
  DeviceStateSet(device, kStateCull, 0);
  bridge::GuestStackFrame frame;
  auto cell = frame.Local<FloatRect>();
  auto source = frame.Local<FloatRect>();
  auto constant = frame.Local<ShaderConstant>();
  auto& shadow = GuestRef<console::GpuDevice>(device).constants[console::kGpuPixelConstantFirst];
  for (uint32_t i = 0; i < kAtlasLayerCount; ++i) {
    const AtlasLayer& layer = GuestRef<AtlasLayer>(layers + i * sizeof(AtlasLayer));
    const float weight = layer.weight;
    // Written as a negated comparison so that a NaN weight is skipped as well. A skipped layer
    // leaves its cell untouched and does not shift the others, since the cell follows from i.
    if (!(weight > kAtlasLayerThreshold)) continue;
    SamplerBind(device, 0, TextureRecordTexture(LayerTexture(layer.layer)), kLinearFilter, kLinearFilter);
    SamplerAddressSet(device, 0, kSamplerClampAddress, kSamplerClampAddress);
    const float s = kAtlasCellSize;
    const Cell c = kAtlasCells[i];
    *cell = {c.x * s, c.y * s, c.x * s + s, c.y * s + s};
    *source = {A, A, B, B};
    ShaderPairBind(device_record, kAtlasPair);
    // Only the first component is the weight; the other three keep what the shadow holds.
    std::memcpy(constant.get(), &shadow, sizeof(ShaderConstant));
    constant->v[0] = weight;
    ConstantShadowWrite(device, console::kGpuPixelConstantFirst, constant.address());
    // Blending is switched on and off around each quad, so skipped layers change no blend state.
    DeviceStateToggle408(device_record, 1);
    DeviceStateSet(device, kStateBlend, 1);
    DeviceStateSet(device, kStateBlendSource, kBlendSourceAlpha);
    DeviceStateSet(device, kStateBlendDest, kBlendInverseSourceAlpha);
    TexturedQuadDraw(device_record, 0, cell.address(), source.address(), 0, 0, 0);
    DeviceStateToggle408(device_record, 0);
    DeviceStateSet(device, kStateBlend, 0);
  }
  DeviceStateSet(device, kState308, 1);
}

}  // namespace tarn::render
