/*
 * Draws the shape manager's entries as blended triangle lists out of one shared vertex buffer.
 * ChainBatchesDraw refreshes the marker position, saves and sets the render states, uploads the
 * constants, and then walks the entries, choosing culling, samplers, textures and shaders for each
 * before it restores the saved states. The marker position has to be refreshed before
 * ConstantsUpload reads it. The entries must be walked in order, because each one's first vertex
 * follows from the vertices drawn before it.
 */
#include "game/render/map/chain_batches_draw.h"

#include <algorithm>
#include <bit>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/shape_manager.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/renderer.h"
#include "game/render/resources/texture.h"
#include "game/render/saved_render_states.h"
#include "game/render/shared_shader_tables.h"
#include "game/render/view_record.h"
#include "game/scene/shadows/lighting_record.h"
#include "game/scene/shadows/scene_light_constants.h"
#include "orvix/console/graphics.h"

namespace tarn::render {

// Keeps its last value when no active marker with a placement is found.
bridge::PlacedGuestGlobal<math::Vec3> g_marker_position{"render.marker_position"};
bridge::PlacedGuestGlobal<orvix::be<float>> g_chain_batch_level{"render.chain_batch_level"};
bridge::PlacedGuestGlobal<orvix::be<float>> g_chain_batch_block_param{"render.chain_batch_block_param"};

namespace {

using core::GuestRef;
using core::ShapeDrawEntry;
using core::ShapeManager;
namespace console = orvix::console;
namespace rs = console::render_state;
namespace ss = console::sampler_state;

constexpr float kZero = 0.0f;
constexpr float kOne = 1.0f;
constexpr uint32_t kTriangleList = 4;
constexpr uint32_t kDepthBiasState = 204;
constexpr uint32_t kSlopeBiasState = 208;
constexpr uint32_t kCullNone = 0, kCullDefault = 2;
constexpr uint32_t kTranslationRow = 3;
constexpr uint8_t kLinearRange = 1;

// Three vertex shader registers: row 0 stays zero, row 1 is the scaled marker position with the
// block parameter in its last element, and row 2 is the camera position.
struct ChainBlock {
  orvix::be<float> v[3][4];
};
struct Float4 {
  orvix::be<float> v[4];
};

// The fields run state, sampler, value, while DeviceSamplerStateSet takes the sampler before the
// state; SamplersSet swaps them.
struct SamplerValue {
  uint32_t state, sampler, value;
};
// Set once before the entries. The border colours and most filters hold for the whole pass, as the
// two tables below change only the address modes and sampler 0's minification filter.
constexpr SamplerValue kSetupSamplers[] = {
    {ss::kAddressU, 0, 6},  {ss::kAddressV, 0, 6},  {ss::kAddressU, 1, 6},  {ss::kAddressV, 1, 6},
    {ss::kBorderColor, 0, 0}, {ss::kBorderColor, 1, 0}, {ss::kMagFilter, 0, 1}, {ss::kMinFilter, 0, 1},
    {ss::kMipFilter, 0, 1}, {ss::kMagFilter, 1, 1}, {ss::kMinFilter, 1, 1}, {ss::kMipFilter, 1, 1},
};
// Covers the same five states as kClampSamplerValues, so either table fully replaces the other
// between entries. A state added to one needs its counterpart in the other.
constexpr SamplerValue kBorderSamplerValues[] = {
    {ss::kAddressU, 0, 6}, {ss::kAddressV, 0, 6}, {ss::kAddressU, 1, 6}, {ss::kAddressV, 1, 6}, {ss::kMinFilter, 0, 0}};
constexpr SamplerValue kClampSamplerValues[] = {
    {ss::kAddressU, 0, 2}, {ss::kAddressV, 0, 2}, {ss::kAddressU, 1, 2}, {ss::kAddressV, 1, 2}, {ss::kMinFilter, 0, 1}};

template <size_t N>
void SamplersSet(uint32_t device, const SamplerValue (&values)[N]) {
  for (const SamplerValue& s : values) DeviceSamplerStateSet(device, s.sampler, s.state, s.value);
}

// The first marker of the list with the active bit gives the marker position.
void MarkerPositionUpdate(const core::ShortArray& markers) {
  // The count is held to the capacity, and a list without storage counts as empty.
  const uint32_t n = markers.data != 0 ? std::min<uint32_t>(markers.count, markers.capacity) : 0u;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t marker = GuestRef<orvix::be<uint32_t>>(markers.data + 4 * i);
    if (marker == 0 || (GuestRef<LoadedRecord>(marker).flags & kActiveMarker) == 0) continue;
    if (const uint32_t placement = GuestRef<LoadedRecord>(marker).matrix; placement != 0) {
      *g_marker_position = GuestRef<MarkerPlacement>(placement).position;
    }
    // The first active marker ends the search even if it has no placement; later markers are not
    // tried.
    return;
  }
}

uint32_t TextureOf(uint32_t record) { return record != 0 ? uint32_t(GuestRef<TextureRecord>(record).texture) : 0u; }

// True when the record has its colour bit set and its range mode, masked out of the same byte,
// equals kLinearRange. Without a record the plain shaders are used.
bool HighlightedShaders(uint32_t pass_record) {
  if (pass_record == 0) return false;
  const uint8_t mode = GuestRef<scene::LightingRecord>(pass_record).flags;
  return (mode & scene::LightingRecordFlags::kHasColour) != 0 &&
         (mode & scene::LightingRecordFlags::kRangeModeMask) == kLinearRange;
}

void ConstantsUpload(uint32_t renderer, uint32_t device) {
  const SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  // The upload calls take guest addresses, so the constants are built in guest stack memory, not
  // in host locals.
  bridge::GuestStackFrame frame;
  auto block = frame.Local<ChainBlock>();
  // Row 0, the last element of row 2 and, without a camera, all of row 2 are not written again, so
  // they rely on this clearing.
  for (auto& row : block->v) {
    for (auto& f : row) f = kZero;
  }
  const math::Vec3 marker = *g_marker_position;
  block->v[1][0] = float(marker.x) * kChainMarkerScale;
  block->v[1][1] = float(marker.y) * kChainMarkerScale;
  block->v[1][2] = float(marker.z) * kChainMarkerScale;
  block->v[1][3] = float(*g_chain_batch_block_param);
  if (r.camera != 0) {
    const math::Matrix44& t = GuestRef<math::Matrix44>(ViewRenderRecordCamera(r.camera));
    for (uint32_t i = 0; i < 3; ++i) block->v[2][i] = float(t.m[kTranslationRow][i]);
  }
  console::GpuSetVertexShaderConstants(device, kVsRegChainBlock, block.address(), 3);
  // The matrix comes from the global renderer, not from the one passed in; without a global
  // renderer its four registers keep their contents.
  if (const uint32_t global = *g_renderer; global != 0) {
    console::GpuSetVertexShaderConstants(device, kVsRegChainMatrix, global + uint32_t(offsetof(SceneRenderer, view_projection_t)), 4);
  }
  auto colour = frame.Local<Float4>();
  const float level = *g_chain_batch_level;
  colour->v[0] = level;
  colour->v[1] = level;
  colour->v[2] = level;
  colour->v[3] = kOne;
  ConstantShadowWrite(device, console::kGpuPixelConstantFirst + kPsRegChainColour, colour.address());
}

}  // namespace

void ChainBatchesDraw(uint32_t renderer) {
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  if (r.camera_aux == 0 || (GuestRef<ViewRecord>(r.camera_aux).flag_word & kChainBatchesEnabled) == 0) return;
  const uint32_t manager = *core::g_shape_manager_instance;
  const uint32_t record = *g_device_record_pointer;
  // These returns come before any device state is changed, so there is nothing to restore.
  if (manager == 0 || record == 0) return;
  const uint32_t device = CurrentGpuDevice();
  MarkerPositionUpdate(r.map_marker_list);

  SavedRenderStates saved(record);
  DeviceStateSet(device, rs::kBlendOp, 0);
  // A state is pushed before the pass changes it, so that the matching Pop at the end brings back
  // the caller's value.
  for (uint32_t s : {rs::kStencilEnable, rs::kZWriteEnable, rs::kSrcBlend, rs::kDestBlend, rs::kAlphaBlendEnable,
                     kSlopeBiasState, kStateToggled}) {
    saved.Push(s);
  }
  DeviceStateSet(device, rs::kAlphaBlendEnable, 1);
  DeviceStateSet(device, kStateToggled, 0);
  DeviceStateSet(device, kStateToggled, 1);
  DeviceStateSet(device, rs::kSrcBlend, 8);
  DeviceStateSet(device, rs::kDestBlend, 4);
  saved.Push(kDepthBiasState);
  // The state takes a 32-bit word, so the float's bits are passed unchanged: 1.0f would go in as
  // 0x3F800000, not as 1.
  DeviceStateSet(device, kDepthBiasState, std::bit_cast<uint32_t>(kChainStateFloat204));
  DeviceStateSet(device, kSlopeBiasState, std::bit_cast<uint32_t>(kChainStateFloat208));
  SamplersSet(device, kSetupSamplers);
  // Depth is still tested below but not written, so the blended triangles do not hide one another.
  DeviceStateSet(device, rs::kZWriteEnable, 0);
  DeviceStateSet(device, rs::kCullMode, kCullDefault);
  // Mirrors the cull mode just set on the device, so the loop sends a change only when an entry
  // differs from the one drawn before it.
  uint32_t cull = kCullDefault;
  DeviceStateSet(device, rs::kZEnable, 1);
  DeviceStateSet(device, rs::kZFunc, 6);
  console::GpuBindStateObject(device, StateObjectTableEntry(GuestRef<DeviceRecord>(record), kChainStateObject));
  const uint32_t pass_record = r.ambient;
  if (pass_record != 0) scene::ScenePassSetPsConstants(pass_record, 0);
  ConstantsUpload(renderer, device);

  const ShapeManager& m = GuestRef<ShapeManager>(manager);
  // The same k picks the vertex buffer here and each entry's vertex count below. They have to
  // agree, or the ranges drawn would not match the buffer's contents.
  const uint32_t k = (uint32_t(m.buffer_index) + 2) % core::kShapeGpuBufferCount;
  const uint32_t buffer = m.gpu_buffers[k].resource;
  console::GpuSetStreamSource(device, 0, buffer, 0, buffer != 0 ? kChainVertexStride : 0u);

  const bool highlighted = HighlightedShaders(pass_record);
  // Only the entries the vector's storage holds are read.
  const uint32_t n = m.entries.data != 0 ? std::min<uint32_t>(m.entries.count, m.entries.capacity) : 0u;
  // Entries lie back to back in the buffer. Counts of 6, 0 and 9 draw 6 vertices from 0, skip the
  // empty entry, then draw 9 from 6, leaving start at 15.
  uint32_t start = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const ShapeDrawEntry& e = GuestRef<ShapeDrawEntry>(m.entries.data + i * uint32_t(sizeof(ShapeDrawEntry)));
    // Whole triangles only: a count of 7 gives 2 triangles, and start moves on by 6.
    const uint32_t triangles = e.vertex_counts[k] / 3;
    if (triangles == 0) continue;
    if ((e.flags & ChainEntryFlags::kCullOff) != 0 && cull == kCullDefault) {
      cull = kCullNone;
      DeviceStateSet(device, rs::kCullMode, cull);
    } else if ((e.flags & ChainEntryFlags::kCullOff) == 0 && cull == kCullNone) {
      cull = kCullDefault;
      DeviceStateSet(device, rs::kCullMode, cull);
    }
    if ((e.flags & ChainEntryFlags::kBorderSamplers) != 0) {
      SamplersSet(device, kBorderSamplerValues);
    } else {
      SamplersSet(device, kClampSamplerValues);
    }
    console::GpuSetTexture(device, 0, TextureOf(e.texture_a));
    // Picks the one- or two-texture variant in both shader tables, so the two bound shaders match.
    const uint32_t layers = e.texture_b != 0 ? 1u : 0u;
    console::GpuBindShaderB(device, ShaderObjectOf(g_shader_table_b->entries[kChainShaderB[layers]]));
    const uint32_t a = highlighted ? kChainShaderAHighlighted[layers] : kChainShaderA[layers];
    console::GpuBindShaderA(device, ShaderObjectOf(g_shader_table_a->entries[a]));
    // An entry without a second texture puts 0 in slot 1, so the texture of an earlier entry does
    // not stay bound.
    console::GpuSetTexture(device, 1, TextureOf(e.texture_b));
    console::GpuDrawVertices(device, kTriangleList, start, 3 * triangles);
    start += 3 * triangles;
  }

  // Pops the eight states pushed above, each by its name; a state added to the pushes has to be
  // added here as well.
  for (uint32_t s : {kDepthBiasState, kSlopeBiasState, uint32_t(rs::kZWriteEnable), uint32_t(rs::kSrcBlend),
                     uint32_t(rs::kDestBlend), uint32_t(rs::kAlphaBlendEnable), uint32_t(rs::kStencilEnable), kStateToggled}) {
    saved.Pop(s);
  }
}

}  // namespace tarn::render
