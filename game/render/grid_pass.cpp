/*
 * Draws the grid view's part of a source layer to the output through a series of screen passes.
 * GridPass::Run saves state and surfaces, prepares render textures, runs the reduction and filter
 * passes, composites their results in one quad, and then either draws the map and the distorting
 * grid or just resolves the target. The atlas layers come last, and Exit puts the saved surfaces
 * and states back. Two target descriptions steer it: t0_ is the final destination and t1_ the
 * intermediate one. Rectangles are kept as fractions and shared between the steps through guest
 * locals, so the order of the steps matters.
 */
#include "game/render/grid_pass.h"

#include <array>
#include <cmath>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/render/device_binds.h"
#include "game/render/device_record.h"
#include "game/render/device_release.h"
#include "game/render/device_state.h"
#include "game/render/downsample_passes.h"
#include "game/render/frame_end.h"
#include "game/render/gpu_resource.h"
#include "game/render/grid_filter_chain.h"
#include "game/render/grid_mesh.h"
#include "game/render/grid_pass_records.h"
#include "game/render/map_render.h"
#include "game/scene/map_view_draw.h"
#include "game/render/ramp_passes.h"
#include "game/render/render_texture.h"
#include "game/render/renderer.h"
#include "game/render/resources/tiled_render_texture.h"
#include "game/render/resources/texture.h"
#include "game/render/saved_render_states.h"
#include "game/render/screen_passes.h"
#include "game/render/texture_reduce_chain.h"
#include "game/render/view_record.h"
#include "orvix/console/crt_random.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "resolve_probe.h"

namespace tarn::render {

namespace {

using core::GuestRef;
using orvix::be;
namespace console = orvix::console;

constexpr float L = kLowConst;
constexpr float H = kHighConst;

constexpr uint32_t kAllChannels = 15, kMapChannels = 8;
constexpr uint32_t kReductionFactor = 12;  // render texture 228 holds a twelfth of the layer's width
constexpr uint32_t kCompositeRegisters = 3;
constexpr uint32_t kAlternateRegister16 = 16, kAlternateRegister17 = 17, kGridPixelRegister = 1;
constexpr uint32_t kGridVertexRegister8 = 8;
constexpr uint32_t kBlurRegisters = 15, kWeightRegisterFirst = 16;
constexpr uint16_t kPairAlternateFull = 29, kPairAlternate = 17, kPairFade = 23, kPairPlain = 11;
constexpr uint16_t kPairGridBlurVertical = 28, kPairGridBlurHorizontal = 8, kPairGrid = 25;
constexpr uint32_t kMapDrawMode = 2;
constexpr uint32_t kLinear = 1;

// The four states the pass saves first and restores last (in the opposite order).
constexpr std::array<StateValue, 4> kSavedStates = {{{kState308, 0}, {kStateZEnable, 0}, {kStateCull, 0}, {kState328, 1}}};

// The bias moves the rounded integer into the low bits of the float's mantissa, and the raw bits
// are returned. Only the low 16 bits are meaningful, which is why RegionCompute narrows its sums
// to uint16_t.
uint32_t RoundToWord(float product) { return math::FloatBits(product + kRoundBiasConst); }

// The surfaces bound on entry. Each nonzero one carries a reference that Exit gives back.
struct Surfaces {
  uint32_t colour, depth;
};

// The state of a single pass. It lives for one Run, and its guest frame holds the blocks that the
// library and the other passes take by address.
class GridPass {
 public:
  // The device record is read here already, so record must not be 0.
  GridPass(uint32_t record, uint32_t output_view, uint32_t grid_view, uint32_t source, uint32_t output_layer,
           uint32_t alternate)
      : record_(record),
        device_(GuestRef<DeviceRecord>(record).device),
        output_view_(output_view),
        grid_view_(grid_view),
        source_(source),
        output_layer_(output_layer),
        alternate_(alternate),
        t0_(frame_.Local<TargetSpec>()),
        t1_(frame_.Local<TargetSpec>()),
        region_(frame_.Local<FloatRect>()),
        reduced_(frame_.Local<FloatRect>()),
        region_copy_(frame_.Local<FloatRect>()),
        screen_(frame_.Local<FloatRect>()),
        constants_(frame_.Local<PassRegisters>()),
        offsets_(frame_.Local<std::array<be<float>, kKernelTaps>>()),
        weights_(frame_.Local<PassRegisters>()) {}

  void Run();

 private:
  const ViewRecord& Output() const { return GuestRef<ViewRecord>(output_view_); }
  // The global mode flag, not to be confused with alternate_, which is a layer and may be set in
  // either mode.
  bool Alternate() const { return *g_alt_render_mode_flag != 0; }
  uint32_t SpecTexture(const TargetSpec& t) const;
  void RegionCompute(int32_t wl, int32_t hl);
  void RenderTexturesEnsure(int32_t wl, int32_t hl);
  bridge::GuestLocal<TargetSpec> ChooseTarget(bool full720);
  void CompositeInputs();
  void ScreenRegion();
  void GridStage(const TargetSpec& tc);
  void GridBlur(uint32_t target, uint32_t source_texture, float sigma, int64_t texel_count, bool vertical, uint16_t pair);
  void WriteShadow(uint32_t reg, const ShaderConstant& value);
  void Exit(const Surfaces& saved, bool full, const std::array<uint32_t, 4>& states);

  uint32_t record_, device_, output_view_, grid_view_, source_, output_layer_, alternate_;
  // Must stay ahead of the guest locals: members are initialised in the order of declaration, and
  // the locals are taken from this frame.
  bridge::GuestStackFrame frame_;
  bridge::GuestLocal<TargetSpec> t0_, t1_;
  bridge::GuestLocal<FloatRect> region_, reduced_, region_copy_, screen_;
  bridge::GuestLocal<PassRegisters> constants_;
  bridge::GuestLocal<std::array<be<float>, kKernelTaps>> offsets_;
  bridge::GuestLocal<PassRegisters> weights_;
};

// Bare surfaces have no texture to sample, so that kind gives 0, as does a target of no kind.
uint32_t GridPass::SpecTexture(const TargetSpec& t) const {
  switch (uint32_t(t.kind)) {
    case TargetSpec::kRenderTexture:
      return RenderTextureTexture(t.render_texture);
    case TargetSpec::kLayer:
      return TextureRecordTexture(t.layer);
    default:
      return 0;
  }
}

// Uses constants_->r[0] as its scratch space, so a block being built in constants_ must be
// uploaded before this is called.
void GridPass::WriteShadow(uint32_t reg, const ShaderConstant& value) {
  constants_->r[0] = value;
  ConstantShadowWrite(device_, reg, constants_.address());
}

// The part of the source layer the grid view covers; positions are 16-bit and wrap.
void GridPass::RegionCompute(int32_t wl, int32_t hl) {
  const ViewRecord& g = GuestRef<ViewRecord>(grid_view_);
  const float w = float(uint16_t(g.width)), h = float(uint16_t(g.height));
  // Truncates toward zero and keeps the low 16 bits, so a negative offset works by wrapping: left
  // 10 with a product of -3.5 adds 0xFFFD and gives 7.
  const auto offset = [](float product) { return uint16_t(uint64_t(math::TruncateToInt64Saturated(product))); };
  const uint16_t left = uint16_t(uint16_t(g.left) + offset(w * float(g.x_fraction)));
  const uint16_t top = uint16_t(uint16_t(g.top) + offset(h * float(g.y_fraction)));
  // The extent is rounded, while the offset above is truncated. With left 0, width 1280,
  // x_fraction 0.25 and width_fraction 0.5 the edges are 320 and 960, which on a layer 1280 wide
  // gives 0.25 to 0.75.
  const uint16_t right = uint16_t(left + RoundToWord(w * float(g.width_fraction)));
  const uint16_t bottom = uint16_t(top + RoundToWord(h * float(g.height_fraction)));
  *region_ = {float(left) / float(wl), float(top) / float(hl), float(right) / float(wl), float(bottom) / float(hl)};
}

void GridPass::RenderTexturesEnsure(int32_t wl, int32_t hl) {
  // Texture 260 stands for the whole set here: when it is absent, all are created for the size of
  // this layer.
  if (DeviceRenderTexture(record_, kRenderTexture260) == 0) RenderTexturesCreate(record_, uint16_t(wl), uint16_t(hl));
  const uint32_t reduction = DeviceRenderTexture(record_, kRenderTexture228);
  const uint32_t texture = reduction != 0 ? uint32_t(GuestRef<RenderTexture>(reduction).texture) : 0u;
  if (texture == 0) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "RenderGridPass: render texture 228 does not exist; sizes not checked");
    return;
  }
  const TextureRecord& t = GuestRef<TextureRecord>(texture);
  // Textures are remade only when too small, so a smaller layer keeps the larger set. A layer 1280
  // wide needs 1280 / 12 = 106 texels of width, but its full height.
  if (uint32_t(wl) / kReductionFactor > uint16_t(t.width) || uint32_t(hl) > uint16_t(t.height)) {
    DeviceSlotsRelease(record_);
    RenderTexturesCreate(record_, uint16_t(wl), uint16_t(hl));
  }
}

// Picks the target of the composite. Later choices override earlier ones: the output layer, else
// render texture 240, then the alternate layer when the view is fading.
bridge::GuestLocal<TargetSpec> GridPass::ChooseTarget(bool full720) {
  bridge::GuestLocal<TargetSpec> tc = t0_;
  TargetSpec& t1 = *t1_;
  if (output_layer_ != 0) {
    t1.kind = TargetSpec::kLayer;
    t1.render_texture = 0;
    t1.layer = output_layer_;
    tc = t1_;
  } else if (const uint32_t rt240 = DeviceRenderTexture(record_, kRenderTexture240); rt240 != 0) {
    t1.kind = TargetSpec::kRenderTexture;
    t1.render_texture = rt240;
    t1.layer = 0;
    tc = t1_;
  }
  if (alternate_ != 0 && float(Output().fade) > L && !Alternate()) {
    t1.kind = TargetSpec::kLayer;
    t1.render_texture = 0;
    t1.layer = alternate_;
    tc = t1_;
  }
  // Unless the view has the full size and the alternate mode is off, the composite goes straight
  // to the final target. t1_ is made equal to it, because GridStage samples t1_ as the composited
  // image.
  if (!(full720 && !Alternate())) {
    tc = t0_;
    t1 = *t0_;
  }
  return tc;
}

void GridPass::CompositeInputs() {
  const DeviceRecord& r = GuestRef<DeviceRecord>(record_);
  SamplerBind(device_, 0, TextureRecordTexture(source_), 0, 0);
  SamplerBind(device_, 1, RenderTextureTexture(GuestRef<ViewRecord>(grid_view_).gpu_resource), 0, 0);
  SamplerBind(device_, 2, RenderTextureTexture(DeviceRenderTexture(record_, kRenderTexture260)), kLinear, kLinear);
  SamplerBind(device_, 3, RenderTextureTexture(DeviceRenderTexture(record_, kRenderTexture244)), kLinear, kLinear);
  SamplerAddressSet(device_, 3, kSamplerClampAddress, kSamplerClampAddress);
  DeviceSamplerStateSet(device_, 3, kSamplerAddressW, kSamplerClampAddress);

  // A tint below L, say -0.25, leaves register 0 at H and puts 0.25 into three components of
  // register 1. Otherwise register 0 gets H + a and register 1 gets L there, so only one of the
  // two carries the tint.
  const float a = Output().tint, d = Output().fade;
  const bool below = a < L;
  constants_->r[0] = {below ? H : H + a, L, L, L};
  constants_->r[1] = {below ? -a : L, below ? -a : L, below ? -a : L, d * kFrameTimeKeep};
  constants_->r[2] = {g_grid_effect_params->composite_value, 0.0f, 0.0f, 0.0f};
  // Has to come before the WriteShadow calls below, which reuse the first register of constants_.
  console::GpuSetPixelShaderConstants(device_, 0, constants_.address(), kCompositeRegisters);

  uint32_t fourth = 0;
  // Sampler 4 shows the alternate layer or, without one, the current front texture. The index is
  // checked against the array first; an index out of range is logged and binds 0.
  if (alternate_ != 0) {
    fourth = TextureRecordTexture(alternate_);
  } else if (r.front_index < std::size(r.front_textures)) {
    fourth = TextureRecordTexture(r.front_textures[r.front_index]);
  } else {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "RenderGridPass: front buffer {} does not exist", r.front_index);
  }
  SamplerBind(device_, 4, fourth, kLinear, kLinear);
  SamplerAddressSet(device_, 4, kSamplerClampAddress, kSamplerClampAddress);

  if (!Alternate()) return;
  // In the alternate mode the ramp texture takes the place of render texture 244 on sampler 3.
  console::GpuSetTexture(device_, 3, r.ramp_texture);
  AuxTextureBind(record_, 4);
  SamplerBind(device_, 5, RenderTextureTexture(DeviceRenderTexture(record_, kRenderTexture236)), kLinear, kLinear);
  SamplerBind(device_, 6, RenderTextureTexture(DeviceRenderTexture(record_, kRenderTexture264)), kLinear, kLinear);
  // Two numbers are drawn for each pass in this mode and none in the other, so the mode affects
  // the random sequence that other users see.
  const float r1 = float(console::GuestRand()), r2 = float(console::GuestRand());
  const GridEffectParams& p = *g_grid_effect_params;
  WriteShadow(console::kGpuPixelConstantFirst,
              {kRandomScaleConst * r1, kRandomScaleConst * r2, types::kNoiseConstZ, p.noise_w});
  WriteShadow(console::kGpuPixelConstantFirst + kAlternateRegister16, p.alternate_a);
  WriteShadow(console::kGpuPixelConstantFirst + kAlternateRegister17, p.alternate_b);
}

void GridPass::ScreenRegion() {
  float wt = 0, ht = 0;
  if (const uint32_t surface = console::GpuGetRenderTarget(device_, 0); surface != 0) {
    auto desc = frame_.Local<console::GpuSurfaceDesc>();
    console::GpuSurfaceGetDesc(surface, desc.address());
    // The getter handed out a reference; it is returned once the description has been copied.
    console::GpuResourceDecRef(surface);
    wt = float(int32_t(uint32_t(desc->width)));
    ht = float(int32_t(uint32_t(desc->height)));
  }
  const float w = float(uint16_t(Output().width)), h = float(uint16_t(Output().height));
  const FloatRect& r = *region_;
  *screen_ = {r.x0 * w / wt, r.y0 * h / ht, r.x1 * w / wt, r.y1 * h / ht};
}

// One direction of a blur, from a texture into a render texture. It rebinds the target, samplers 0
// and 1 and the shader pair, so the caller must bind its own again afterwards.
void GridPass::GridBlur(uint32_t target, uint32_t source_texture, float sigma, int64_t texel_count, bool vertical,
                        uint16_t pair) {
  *constants_ = {};
  GaussianKernelBuild(sigma, H, H, record_, texel_count, offsets_.address(), weights_.address());
  // Normalised so the weights add up to one; the fourth components are scaled too.
  float sum = L;
  for (uint32_t i = 0; i < kKernelTaps; ++i) sum = sum + float(weights_->r[i].v[0]);
  // Only the first components are summed: a sum of 2.5 gives q = 0.4, and that factor is applied
  // to all four components of each weight.
  const float q = H / sum;
  for (uint32_t i = 0; i < kKernelTaps; ++i) {
    ShaderConstant& w = weights_->r[i];
    w = {w.v[0] * q, w.v[1] * q, w.v[2] * q, w.v[3] * q};
    const float o = (*offsets_)[i];
    // The offset goes into the second component for a vertical blur and into the first for a
    // horizontal one, so the taps move along one axis only.
    constants_->r[i] = vertical ? ShaderConstant{L, o, L, L} : ShaderConstant{o, L, L, L};
  }
  ShaderPairBind(record_, pair);
  console::GpuSetPixelShaderConstants(device_, 0, constants_.address(), kBlurRegisters);
  // Offsets take registers 0 to 14 and weights 16 to 30, so the two blocks do not overlap.
  console::GpuSetPixelShaderConstants(device_, kWeightRegisterFirst, weights_.address(), kBlurRegisters);
  auto binding = frame_.Local<TargetSpec>();
  *binding = {TargetSpec::kRenderTexture, target, 0, 0, 0};
  RenderTargetBindByKind(binding.address());
  SamplerBind(device_, 0, source_texture, kLinear, kLinear);
  SamplerAddressSet(device_, 0, kSamplerClampAddress, kSamplerClampAddress);
  SamplerBind(device_, 1, RenderTextureTexture(GuestRef<ViewRecord>(grid_view_).gpu_resource), 0, 0);
  // Drawn and sampled rectangle are the same, so the image stays in place and only the region in
  // use is blurred and resolved.
  TexturedQuadDraw(record_, RenderTextureTexture(target), region_.address(), region_.address(), 0, 0, 0);
  console::GpuSetTexture(device_, 0, 0);
  RttResolveUsedArea(target, 1, region_.address());
}

// The map drawn into Tc, Tc resolved and blurred twice, then the screen grid into T0.
void GridPass::GridStage(const TargetSpec& tc) {
  // The map writes only the channels of mask 8, so the composite already in the target keeps its
  // others. The full mask is put back before the blur passes.
  DeviceStateSet(device_, kStateColourWrite, kMapChannels);
  DeviceStateSet(device_, kState308, 1);
  const uint32_t renderer = *g_renderer;
  // The renderer's current render record, which the old layout kept at +592.
  ComputeViewRect(output_view_, renderer == 0 ? 0 : uint32_t(GuestRef<SceneRenderer>(renderer).camera));
  scene::MapViewDraw(renderer, kMapDrawMode);
  DeviceStateSet(device_, kStateColourWrite, kAllChannels);
  DeviceStateSet(device_, kState308, 0);

  // The target must be resolved before its texture is sampled below, or the blur would miss the
  // map just drawn.
  if (tc.kind == TargetSpec::kRenderTexture) {
    RttResolveUsedArea(tc.render_texture, 1, screen_.address());
  } else {
    RenderTextureResolve(tc.layer, 0, 0, 0);
  }
  const uint32_t s = SpecTexture(tc);
  SamplerBind(device_, 0, s, 0, 0);
  const TextureSize size = TextureLevelSize(s);

  const uint32_t rt264 = DeviceRenderTexture(record_, kRenderTexture264);
  const uint32_t rt260 = DeviceRenderTexture(record_, kRenderTexture260);
  const uint32_t rt264_record = rt264 != 0 ? uint32_t(GuestRef<RenderTexture>(rt264).texture) : 0u;
  // On this exit the map is already drawn and resolved, but the grid is not; Run still goes on to
  // the atlas and to Exit.
  if (rt264_record == 0 || RenderTextureTexture(rt260) == 0) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "RenderGridPass: the grid's blur targets 264 and 260 are missing");
    return;
  }
  // Vertical into 264, then horizontal from there into 260. This overwrites the filter chain's
  // results in both textures, which is possible only because the composite has already been drawn
  // from 260.
  GridBlur(rt264, s, kGridBlurSigmaConst, size.height, true, kPairGridBlurVertical);
  GridBlur(rt260, RenderTextureTexture(rt264), H, uint16_t(GuestRef<TextureRecord>(rt264_record).height), false,
           kPairGridBlurHorizontal);

  // The blurs left their own target bound, so the final one is bound again. The grid then samples
  // the composite from t1_ and its blurred copy from 260.
  RenderTargetBindByKind(t0_.address());
  const uint32_t t1_texture = SpecTexture(*t1_);
  console::GpuSetTexture(device_, 0, t1_texture);
  SamplerBind(device_, 1, RenderTextureTexture(rt260), kLinear, kLinear);
  SamplerAddressSet(device_, 1, kSamplerClampAddress, kSamplerClampAddress);

  GridEffectParams& p = *g_grid_effect_params;
  // The scroll position is kept in the global parameters and moves one step per pass, so its speed
  // follows the number of passes. A nonzero hold freezes it where it is.
  if (*g_grid_scroll_hold == 0) {
    p.grid_vertex_9.v[0] = p.grid_vertex_9.v[0] + p.scroll_step;
    p.grid_vertex_9.v[1] = p.grid_vertex_9.v[1] + p.scroll_step;
  }
  WriteShadow(kGridVertexRegister8, p.grid_vertex_8);
  WriteShadow(kGridVertexRegister8 + 1, p.grid_vertex_9);
  WriteShadow(kGridVertexRegister8 + 2, p.grid_vertex_10);
  // source_ was checked in Run. Without a companion texture, sampler 2 is not touched here and
  // keeps its previous binding.
  if (const uint32_t companion = GuestRef<TextureRecord>(source_).extra_texture; companion != 0) {
    SamplerBind(device_, 2, TextureRecordTexture(companion), kLinear, kLinear);
    SamplerAddressSet(device_, 2, kSamplerClampAddress, kSamplerClampAddress);
  }
  *g_render_stage_id = kPairGrid;
  WriteShadow(console::kGpuPixelConstantFirst + kGridPixelRegister, p.grid_pixel_1);
  ShaderPairBind(record_, kPairGrid);
  orvix::ppc::Register r31{};
  // TarnGridConstants takes the device record in a PowerPC register structure and not as a plain
  // argument, so the record is placed in r31 for it.
  r31.u64 = record_;
  TarnGridConstants(r31);
  GridMeshDraw(record_, t1_texture);
}

void GridPass::Exit(const Surfaces& saved, bool full, const std::array<uint32_t, 4>& states) {
  console::GpuSetDepthStencilSurface(device_, saved.depth);
  console::GpuSetRenderTargetEntry(device_, 0, saved.colour);
  // The references are dropped only after the surfaces are bound again.
  if (saved.depth != 0) console::GpuResourceDecRef(saved.depth);
  if (saved.colour != 0) console::GpuResourceDecRef(saved.colour);
  // The early exit passes false, as it has bound no textures and not yet touched blending. These
  // two states are set to 0, not restored to earlier values.
  if (full) {
    for (uint32_t n = 0; n <= 6; ++n) console::GpuSetTexture(device_, n, 0);
    DeviceStateSet(device_, kStateBlend, 0);
    DeviceStateSet(device_, kStateToggled, 0);
  }
  // Counts from 3 down to 0. The test comes before the decrement, so the unsigned index ends the
  // loop correctly.
  for (uint32_t i = kSavedStates.size(); i-- > 0;) DeviceStateSet(device_, kSavedStates[i].state, states[i]);
}

void GridPass::Run() {
  std::array<uint32_t, 4> states;
  for (uint32_t i = 0; i < kSavedStates.size(); ++i) {
    // Each state must be read before it is set, or the pass's own value would be saved.
    states[i] = DeviceStateGet(device_, kSavedStates[i].state);
    DeviceStateSet(device_, kSavedStates[i].state, kSavedStates[i].value);
  }
  const bool full720 = Output().width == kFullViewWidth && Output().height == kFullViewHeight;
  *t1_ = {TargetSpec::kNone, 0, 0, 0, 0};
  GridMeshBuild();
  const uint32_t saved_colour = console::GpuGetRenderTarget(device_, 0);
  *g_current_grid_view = grid_view_;
  const Surfaces surfaces{saved_colour, console::GpuGetDepthStencilSurface(device_)};
  // The final target is the output layer when there is one, otherwise the surfaces that were bound
  // on entry.
  if (output_layer_ != 0) {
    *t0_ = {TargetSpec::kLayer, 0, output_layer_, 0, 0};
  } else {
    *t0_ = {TargetSpec::kSurfaces, 0, 0, surfaces.colour, surfaces.depth};
  }
  // The filter passes run without the entry depth surface; it is bound again just before the
  // composite's target is chosen.
  console::GpuSetDepthStencilSurface(device_, 0);
  const uint32_t source_texture = TextureRecordTexture(source_);
  // Without a source texture nothing is drawn, but the surfaces and the four states are still put
  // back.
  if (source_ == 0 || source_texture == 0) return Exit(surfaces, false, states);

  const TextureSize layer = TextureLevelSize(source_texture);
  RegionCompute(layer.width, layer.height);
  RenderTexturesEnsure(layer.width, layer.height);
  DeviceRecord& r = GuestRef<DeviceRecord>(record_);
  // Must follow RenderTexturesEnsure, which may have replaced the textures that this clears.
  if (r.render_textures_cleared == 0) RenderTexturesClear(record_);
  if (r.ramp_texture_filled == 0) {
    RampTextureFill(device_, r.ramp_texture);
    GuestRef<DeviceRecord>(record_).ramp_texture_filled = 1;
  }
  DeviceStateSet(device_, kStateBlend, 0);
  DeviceStateSet(device_, kStateAlphaTest, 0);
  DeviceStateSet(device_, kStateZWrite, 0);
  DeviceStateToggle408(record_, 0);

  TextureReduceChain(record_, source_, region_.address());
  RampStripPass(record_, output_view_);
  // Hands reduced_ to the filter chain, which uses it as its area; the composite quad uses it
  // again later.
  DownsamplePass(record_, source_, region_.address(), reduced_.address());
  GridFilterChain(record_, source_, reduced_.address());
  // BlurChainPass is given the address of reduced_, so the value is kept and put back for the
  // composite.
  const FloatRect kept = *reduced_;
  if (Alternate()) {
    BlurChainPass(record_, grid_view_, source_, region_.address(), reduced_.address());
    *reduced_ = kept;
  }
  console::GpuSetDepthStencilSurface(device_, surfaces.depth);

  const bridge::GuestLocal<TargetSpec> tc = ChooseTarget(full720);
  RenderTargetBindByKind(tc.address());
  DeviceStateSet(device_, kStateColourWrite, kAllChannels);
  CompositeInputs();
  // Pair 29 or 17 in the alternate mode, by view size; otherwise 23 while the fade is above L and
  // 11 when it is not.
  const uint16_t pair = Alternate() ? (full720 ? kPairAlternateFull : kPairAlternate)
                                    : (float(Output().fade) > L ? kPairFade : kPairPlain);
  ShaderPairBind(record_, pair);
  *region_copy_ = *region_;
  DeviceStateSet(device_, kStateBlend, 0);
  DeviceStateToggle408(record_, 0);
  // Needs the composite's target bound, because it reads that target's size.
  ScreenRegion();
  TexturedQuadDraw(record_, 0, screen_.address(), region_copy_.address(), reduced_.address(), reduced_.address(), 0);

  const uint32_t kind = tc->kind;
  // The map and the grid are drawn only outside the alternate mode and onto a target that has a
  // texture. In the alternate mode such a target is just resolved; bare surfaces need neither
  // step.
  if ((kind == TargetSpec::kRenderTexture || kind == TargetSpec::kLayer) && !Alternate()) {
    GridStage(*tc);
  } else if (kind == TargetSpec::kRenderTexture) {
    RttResolveUsedArea(tc->render_texture, 1, screen_.address());
  } else if (kind == TargetSpec::kLayer) {
    RenderTextureResolve(tc->layer, 0, 0, 0);
  }
  // The view's passes are read as kAtlasLayerCount AtlasLayer entries, and they go to whichever
  // target the branch above left bound.
  GridLayerAtlasDraw(record_, output_view_ + uint32_t(offsetof(ViewRecord, passes)));
  Exit(surfaces, true, states);
}

}  // namespace

void RenderGridPass(uint32_t device_record, uint32_t output_view, uint32_t grid_view, uint32_t source_layer,
                    uint32_t output_layer, uint32_t alternate_layer) {
  // The temporary lives until the end of this statement, so its guest frame stays valid for the
  // whole of Run.
  GridPass(device_record, output_view, grid_view, source_layer, output_layer, alternate_layer).Run();
}

}  // namespace tarn::render
