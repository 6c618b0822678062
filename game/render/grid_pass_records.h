// The records, globals and read-only constants that the grid pass family shares: the render-target
// description a pass binds by kind, the screen grid's vertex, the effect parameters that the
// composite, the history blend and the grid read, and the constants of the sample title's image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "game/render/shader_constant.h"
#include "bridge/guest_global.h"
#include "game/render/builtin_shaders.h"
#include "game/types/image_data.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// The render states the passes set, by offset (what 308 and 328 select is the library's).
inline constexpr uint32_t kStateZEnable = 40, kStateZWrite = 48, kStateCull = 56, kStateBlend = 60,
                          kStateBlendSource = 72, kStateBlendDest = 76, kStateAlphaTest = 96,
                          kStateColourWrite = 212, kState308 = 308, kState328 = 328;
// The only size of view whose composite goes through an intermediate target.
inline constexpr int32_t kFullViewWidth = 1280, kFullViewHeight = 720;

// Rectangles of the passes: fractions of a target or texture coordinates of a source.
struct FloatRect {
  orvix::be<float> x0, y0, x1, y1;
};
static_assert(sizeof(FloatRect) == 16);

inline constexpr uint32_t kPassRegisterCount = 16;
struct PassRegisters {
  ShaderConstant r[kPassRegisterCount];
};
static_assert(sizeof(PassRegisters) == 256);

// What a grid pass draws into, by kind (RenderTargetBindByKind). Words a kind does not use keep
// whatever they held.
struct TargetSpec {
  enum Kind : uint32_t { kNone = 0, kRenderTexture = 1, kLayer = 2, kSurfaces = 3 };
  orvix::be<uint32_t> kind;
  orvix::be<uint32_t> render_texture;  // kRenderTexture: a RenderTexture
  orvix::be<uint32_t> layer;           // kLayer: a TextureRecord
  orvix::be<uint32_t> colour_surface;  // kSurfaces
  orvix::be<uint32_t> depth_surface;   // kSurfaces
};
static_assert(offsetof(TargetSpec, layer) == 8 && offsetof(TargetSpec, depth_surface) == 16);
static_assert(sizeof(TargetSpec) == 20);

// A vertex of the screen grid, as the GPU reads it.
struct GridVertex {
  orvix::be<int16_t> x, y, u, v;
};
static_assert(sizeof(GridVertex) == 8);

// The grid pass's effect parameters; the scroll offsets (the first two floats of grid vertex
// register 9) advance once per grid stage.
struct GridEffectParams {
  orvix::be<float> noise_w;  // +0: fourth component of the alternate-mode noise constant
  uint8_t bytes4[4];
  orvix::be<float> history_blend;  // +8: the history composite's blend factor
  ShaderConstant alternate_a;      // +12: alternate-mode pixel register 16
  ShaderConstant alternate_b;      // +28: alternate-mode pixel register 17
  uint8_t bytes44[32];
  ShaderConstant grid_vertex_9;  // +76: x and y are the scroll offsets
  uint8_t bytes92[32];
  orvix::be<float> composite_value;  // +124: first component of composite pixel register 2
  uint8_t bytes128[12];
  ShaderConstant grid_vertex_8;  // +140
  orvix::be<float> scroll_step;  // +156
  ShaderConstant grid_vertex_10;  // +160
  ShaderConstant grid_pixel_1;    // +176
};
static_assert(offsetof(GridEffectParams, history_blend) == 8 && offsetof(GridEffectParams, alternate_a) == 12);
static_assert(offsetof(GridEffectParams, alternate_b) == 28 && offsetof(GridEffectParams, grid_vertex_9) == 76);
static_assert(offsetof(GridEffectParams, composite_value) == 124 && offsetof(GridEffectParams, grid_vertex_8) == 140);
static_assert(offsetof(GridEffectParams, scroll_step) == 156 && offsetof(GridEffectParams, grid_vertex_10) == 160);
static_assert(offsetof(GridEffectParams, grid_pixel_1) == 176 && sizeof(GridEffectParams) == 192);

// The spread, weight scale and offset scale of the alternate mode's blur chain.
struct BlurParams {
  orvix::be<float> sigma, weight_scale, offset_scale;
};
static_assert(sizeof(BlurParams) == 12);

// The eight colour keys of the ramp texture: red, green, blue each.
inline constexpr uint32_t kColourKeyCount = 8;
struct ColourKeyTable {
  struct Key {
    orvix::be<float> r, g, b;
  } keys[kColourKeyCount];
};
static_assert(sizeof(ColourKeyTable) == 96);

// CurrentGridView: the ViewRecord the grid pass draws; its GPU resource is the reduction chain's
// persistent one-texel target.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_current_grid_view;
// AltRenderModeFlag: non-zero takes the grid pass's alternate-mode branch.
extern bridge::PlacedGuestGlobal<uint8_t> g_alt_render_mode_flag;
// GridScrollHold: non-zero keeps the grid's scroll offsets where they are.
extern bridge::PlacedGuestGlobal<uint8_t> g_grid_scroll_hold;
extern bridge::PlacedGuestGlobal<GridEffectParams> g_grid_effect_params;
extern bridge::PlacedGuestGlobal<BlurParams> g_blur_params;
extern bridge::PlacedGuestGlobal<ColourKeyTable> g_colour_key_table;
// Writes the sample title's values of the effect parameters, the blur parameters and the colour
// keys (the image's initial data).
void GridPassGlobalsInit();

// The passes name the device record's render textures by their offset: +228 to +244 and +252 to
// +264. The RenderTexture there, or 0 (also for an offset that names none).
inline constexpr uint32_t kRenderTexture228 = 228, kRenderTexture232 = 232, kRenderTexture236 = 236,
                          kRenderTexture240 = 240, kRenderTexture244 = 244, kRenderTexture252 = 252,
                          kRenderTexture256 = 256, kRenderTexture260 = 260, kRenderTexture264 = 264;
uint32_t DeviceRenderTexture(uint32_t device_record, uint32_t offset);
// The console texture of a RenderTexture's texture record, 0 when either is absent.
uint32_t RenderTextureTexture(uint32_t render_texture);
// The RenderTexture of CurrentGridView's GPU resource, 0 without a grid view.
uint32_t GridViewRenderTexture();
// The console texture of a texture record, 0 for none.
uint32_t TextureRecordTexture(uint32_t texture_record);

// Read-only constants of the sample title's image, by role.
inline constexpr float kLowConst = types::kLowConst;
inline constexpr float kHighConst = types::kHighConst;
inline constexpr float kOffsetColumnConst = kDeviceConstantC;  // Kc: the left column of a 3 x 3 neighbourhood
inline constexpr float kQuadDepthConst = 0.0f;
// The ramp strip: stops kRampStep apart from kLowConst, the last at kRampEnd.
inline constexpr float kRampStep = 0.25f;
inline constexpr float kRampEnd = 1.0f;
inline constexpr float kRampColourScale = 1.0f;
// The Gaussian: norm = kHighConst / sqrt(kKernelNormConst x sigma^2), exponent -x^2 / (kKernelSpreadConst x sigma^2).
inline constexpr float kKernelNormConst = 6.2831855f;
inline constexpr float kKernelSpreadConst = 2.0f;
// The region mapping: a 3 x 3 reduction.
inline constexpr float kRegionScaleConst = 1.0f / 3.0f;
inline constexpr float kRegionSpanConst = -1.0f / 3.0f;  // negative: NOT trunc(...) gives the size
inline constexpr float kGridBlurSigmaConst = 2.0f;
inline constexpr float kRandomScaleConst = 1.0f / 32767.0f;
inline constexpr float kRoundBiasConst = 12582912.0f;  // 1.5 x 2^23, as the view rectangles round

// The texture reduction chain.
inline constexpr float kReduceSizeScale = -1.0f / 12.0f;  // Ks, negative: -1 - trunc(Ks x n) is a size
inline constexpr float kReduceFootprint = 12.0f;          // Kf
inline constexpr float kReduceHalfTexel = 0.5f;           // Ko
inline constexpr float kReduceHalvingWeight = 0.5f;       // Kw
inline constexpr std::array<float, 12> kReduceTaps = {-5.0f, -4.0f, -3.0f, -2.0f, kOffsetColumnConst, kLowConst,
                                                      kHighConst, kKernelSpreadConst, 3.0f, 4.0f, kReduceHalfTexel, 6.0f};
static_assert(kReduceTaps[7] == kKernelSpreadConst && kReduceTaps[10] == kReduceHalfTexel);
inline constexpr float kReduceHalvingStep = kReduceTaps[7];  // T7, the source span of a halving step

// The screen grid: 33 x 17 vertices from the origin in steps of 40 pixels and 1/32, 1/16 texture units.
inline constexpr float kGridStepX = 40.0f;
inline constexpr float kGridStepY = 45.0f;
inline constexpr float kGridStepU = 1.0f / 32.0f;
inline constexpr float kGridStepV = 1.0f / 16.0f;
inline constexpr float kGridTextureScale = 4096.0f;

// The filter chain's kernels (sigma, weight scale, offset scale), one row per pass.
struct FilterKernel {
  float sigma, weight_scale, offset_scale;
};
inline constexpr uint32_t kFilterPassCount = 8;
inline constexpr std::array<FilterKernel, kFilterPassCount> kFilterKernelTable = {{
    {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {2.0f, 1.0f, 1.0f}, {2.0f, 1.0f, 1.0f},
    {3.0f, 1.0f, 2.0f}, {3.0f, 1.0f, 2.0f}, {4.0f, 1.0f, 3.0f}, {4.0f, 1.0f, 3.0f},
}};
// The layer atlas: layers of a weight above the threshold, in cells of kAtlasCellSize.
inline constexpr float kAtlasLayerThreshold = 0.0f;
inline constexpr float kAtlasCellSize = 1.0f / 3.0f;
inline constexpr float kAtlasLayoutConst = 2.0f;  // E: the third column and row

}  // namespace tarn::render
