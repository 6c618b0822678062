/*
 * Builds and tears down the scene renderer's record and the shared data around it: vertex
 * declarations, shared camera, ambient record, query set and pass matrix. SceneRendererCreate
 * fills a zeroed record step by step, and several steps read what an earlier one stored, so their
 * order matters. A part that cannot be allocated is left at 0 and skipped when the renderer is
 * destroyed. SceneRendererDestroy works on g_renderer, frees what the record holds and frees the
 * record last.
 */
#include "game/scene/scene_renderer.h"

#include <array>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/engine_services.h"
#include "game/render/frame_draw.h"
#include "game/render/grid_mesh.h"
#include "game/render/render_object.h"
#include "game/render/renderer.h"
#include "game/render/resources/texture.h"
#include "game/render/saved_render_states.h"
#include "game/render/shader_records.h"
#include "game/render/vertex_elements.h"
#include "game/render/view_frustum.h"
#include "game/render/view_record.h"
#include "game/scene/camera_matrices.h"
#include "game/scene/map_quad_buffers.h"
#include "game/scene/mesh_float_block.h"
#include "game/scene/mesh_vertices.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "game/scene/query_channel_pool.h"
#include "game/scene/query_channels.h"
#include "game/scene/scene_targets.h"
#include "game/scene/shadows/scene_light_constants.h"
#include "game/render/scene_record.h"
#include "game/scene/vertex_registers.h"
#include "game/ui/interface_draw_state.h"

namespace tarn::scene {

// Written at the first request and kept afterwards: destroying the renderer does not reset its
// written mark, so a later renderer uses the same lists.
bridge::PlacedGuestGlobal<SceneElementLists> g_scene_element_lists{"scene.element_lists"};
// Holds its own reference to the camera, apart from the one behind the renderer's camera field.
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_shared_camera{"scene.shared_camera"};
// The shared camera's inverse_target points here, and the renderer's view frustum takes it as its
// centre matrix.
bridge::PlacedGuestGlobal<math::Matrix44> g_shared_camera_matrix{"scene.shared_camera_matrix"};
bridge::PlacedGuestGlobal<math::Matrix44> g_scene_pass_matrix{"scene.scene_pass_matrix"};
bridge::PlacedGuestGlobal<app::WorldColourRecord> g_ambient_record{"scene.ambient_record"};

namespace {

using core::GuestRef;
using render::SceneRenderer;
using orvix::console::GpuVertexElement;
namespace console = orvix::console;
namespace sampler_state = orvix::console::sampler_state;

constexpr uint16_t kEveryLayer = 0xFFFF;

// The vertex layouts the element lists are made of.
enum class Layout : uint8_t {
  kPosition,             // the occlusion box: float3, 12 bytes
  kPositionColour,       // float3, colour
  kPositionUv,           // float3, float2
  kPositionColourUv,     // the map quads (56 bytes): float3, float3 normal (a sprite's, when its effect
                         // has them), float4 colour and uv, the same two as float4 coordinates 1 and 2
  kPositionNormalUv,     // float3, float3, float2
  kPositionNormalUvTangent,
  kSkinned,              // float3, float4 weights, ubyte4 indices, float3 normal, float2
  kPositionUvStream1,    // float3 on stream 0, float2 on stream 1
  kOverlay,              // the map overlays and the textured screen quad: float4 position, colour, float2 (28 bytes)
  kGrid,                 // the grid mesh: short2 position, short2 (8 bytes)
  kInterface,            // the interface quads: short4 position, colour, short2 (16 bytes)
  kPositionWColour,      // the frame-timing overlay: float4 position, colour (20 bytes)
  kQuantised,            // the 32-byte mesh vertices: short4 position (components and their scale), half2 uv,
                         // colour, and the normal packed in the word at 24
  kQuantisedShort,       // the same with the normal in 16-bit fields from 24 (the layouts' second reader)
  kMesh,                 // the 64-byte mesh vertices: float3 position, float2 uv, colour, float3 normal, and a
                         // skinned vertex's two weights and two palette slots (float2 each)
};

constexpr uint32_t kSceneDepthFunc = 6;  // greater or equal
constexpr uint32_t kLayoutCycle = 7;  // the lists without a fixed role repeat the first seven layouts

// Chooses the layout for a list number. Numbers with a fixed role are tested first, since the
// remainder at the end would otherwise give them a layout that does not match their vertices. A
// list without a role goes by its remainder: number 9, if it has none, gives 9 % 7 = 2, which is
// kPositionUv.
constexpr Layout LayoutOf(uint32_t list) {
  if (list == kBoxDeclaration) return Layout::kPosition;
  for (uint32_t q : kMapQuadDeclarations)
    if (list == q) return Layout::kPositionColourUv;
  for (uint32_t o : kMapOverlayDeclarations)
    if (list == o) return Layout::kOverlay;
  // Draws that write their vertices themselves name their list by number.
  if (list == render::kScreenQuadStateObject) return Layout::kOverlay;
  if (list == render::kGridStateObject) return Layout::kGrid;
  if (list == ui::kInterfaceVertexDeclaration) return Layout::kInterface;
  if (list == render::kOverlayStateObject) return Layout::kPositionWColour;
  // A mesh's draw names the list of its vertex format; the quantised positions are read as the
  // integers they are and decoded by the vertex shader (kVsRegDequant).
  if (list == VertexFormat::kQuantised) return Layout::kQuantised;
  if (list == VertexFormat::kAlternateQuantised) return Layout::kQuantisedShort;
  if (list == VertexFormat::kFloat || list == VertexFormat::kAlternateFloat) return Layout::kMesh;
  // Remainder 6 is the exception in the cycle: the layout with that value is kSkinned, but these
  // lists get the two-stream layout instead. Number 13, for one, gives 13 % 7 = 6 if it has no
  // fixed role.
  if (list % kLayoutCycle == 6) return Layout::kPositionUvStream1;
  return Layout(list % kLayoutCycle);
}

// Collects the layout's elements in a zeroed local array, adds the end marker and copies the
// result out. The longest layouts put six elements, so kSceneElementListLength must be at least 7;
// put itself does not check for room.
void WriteList(GpuVertexElement (&out)[kSceneElementListLength], Layout layout) {
  using namespace render;
  std::array<GpuVertexElement, kSceneElementListLength> e{};
  uint32_t n = 0;
  // Appends in call order; the offset is in bytes from the start of the vertex in its own stream.
  const auto put = [&](uint16_t stream, uint16_t offset, uint32_t type, uint8_t usage, uint8_t index) {
    e[n++] = VertexElement(stream, offset, type, usage, index);
  };
  switch (layout) {
    case Layout::kPosition:
      put(0, 0, kElementFloat3, kUsagePosition, 0);
      break;
    case Layout::kPositionColour:
      put(0, 0, kElementFloat3, kUsagePosition, 0);
      put(0, 12, kElementColour, kUsageColour, 0);
      break;
    case Layout::kPositionUv:
      put(0, 0, kElementFloat3, kUsagePosition, 0);
      put(0, 12, kElementFloat2, kUsageTexCoord, 0);
      break;
    case Layout::kPositionColourUv:
      put(0, 0, kElementFloat3, kUsagePosition, 0);
      put(0, 12, kElementFloat3, kUsageNormal, 0);
      put(0, 24, kElementFloat4, kUsageColour, 0);
      put(0, 40, kElementFloat2, kUsageTexCoord, 0);
      // These two read the colour and uv bytes a second time as texture coordinates. The second
      // covers 40 to 55, the uv and the eight bytes after it, which ends exactly at the 56-byte
      // vertex size.
      put(0, 24, kElementFloat4, kUsageTexCoord, 1);
      put(0, 40, kElementFloat4, kUsageTexCoord, 2);
      break;
    case Layout::kPositionNormalUv:
      put(0, 0, kElementFloat3, kUsagePosition, 0);
      put(0, 12, kElementFloat3, kUsageNormal, 0);
      put(0, 24, kElementFloat2, kUsageTexCoord, 0);
      break;
    case Layout::kPositionNormalUvTangent:
      put(0, 0, kElementFloat3, kUsagePosition, 0);
      put(0, 12, kElementFloat3, kUsageNormal, 0);
      put(0, 24, kElementFloat2, kUsageTexCoord, 0);
      put(0, 32, kElementFloat3, kUsageTangent, 0);
      break;
    case Layout::kSkinned:
      put(0, 0, kElementFloat3, kUsagePosition, 0);
      put(0, 12, kElementFloat4, kUsageBlendWeight, 0);
      put(0, 28, kElementUbyte4, kUsageBlendIndices, 0);
      put(0, 32, kElementFloat3, kUsageNormal, 0);
      put(0, 44, kElementFloat2, kUsageTexCoord, 0);
      break;
    case Layout::kPositionUvStream1:
      put(0, 0, kElementFloat3, kUsagePosition, 0);
      // Offset 0 again, because stream 1 has vertices of its own; a draw with this layout needs
      // both streams bound.
      put(1, 0, kElementFloat2, kUsageTexCoord, 0);
      break;
    case Layout::kOverlay:
      put(0, 0, kElementFloat4, kUsagePosition, 0);
      put(0, 16, kElementColour, kUsageColour, 0);
      put(0, 20, kElementFloat2, kUsageTexCoord, 0);
      break;
    case Layout::kGrid:
      put(0, 0, kElementShort2, kUsagePosition, 0);
      put(0, 4, kElementShort2, kUsageTexCoord, 0);
      break;
    case Layout::kPositionWColour:
      put(0, 0, kElementFloat4, kUsagePosition, 0);
      put(0, 16, kElementColour, kUsageColour, 0);
      break;
    case Layout::kQuantised:
    case Layout::kQuantisedShort:
      put(0, 0, kElementShort4, kUsagePosition, 0);
      put(0, 8, kElementHalf2, kUsageTexCoord, 0);
      // The uv ends at byte 12 and the colour starts at 20, so the eight bytes between them are
      // not read through this layout.
      put(0, 20, kElementColour, kUsageColour, 0);
      // The two quantised layouts differ only in how the normal at 24 is unpacked.
      put(0, 24, layout == Layout::kQuantised ? kElementPackedDirection : kElementShortDirection, kUsageNormal, 0);
      break;
    case Layout::kMesh:
      put(0, 0, kElementFloat3, kUsagePosition, 0);
      put(0, 12, kElementFloat2, kUsageTexCoord, 0);
      put(0, 36, kElementColour, kUsageColour, 0);
      put(0, 40, kElementFloat3, kUsageNormal, 0);
      // Weights and palette slots lie between the uv and the colour: 20 to 27 and 28 to 35. They
      // are put last here, which changes nothing in the vertex, as each element carries its own
      // offset. The slots are floats, unlike the byte indices of kSkinned.
      put(0, 20, kElementFloat2, kUsageBlendWeight, 0);
      put(0, 28, kElementFloat2, kUsageBlendIndices, 0);
      break;
    case Layout::kInterface:
      put(0, 0, kElementShort4, kUsagePosition, 0);
      put(0, 8, kElementColour, kUsageColour, 0);
      put(0, 12, kElementShort2, kUsageTexCoord, 0);
      break;
  }
  // The end marker tells the reader where the list stops; the unused places after it are written
  // as zeros, so nothing stale stays in the output.
  e[n++] = VertexElementEnd();
  for (uint32_t i = 0; i < kSceneElementListLength; ++i) out[i] = i < n ? e[i] : GpuVertexElement{};
}

void HeapFreeIfSet(uint32_t block) {
  if (block != 0) core::HeapFreeLocked(block);
}

// Frees the array's storage only, not the objects its entries name. The record is cleared
// afterwards, so releasing the same array again does nothing.
void ArrayRelease(core::ShortArray& array) {
  const uint32_t data = array.data;
  if (data == 0) return;
  core::HeapFreeLocked(data);
  array = {};
}

void SetMatrix(math::Matrix44& m, float fill) {
  for (auto& row : m.m)
    for (auto& e : row) e = fill;
}

// Gives the device record's table one declaration for each scene element list, with list i going
// into slot i. That index is the number by which LayoutOf chooses the layout, so table and lists
// must keep the same order. Without a table nothing is created.
void DeclarationsCreate(uint32_t device_record) {
  render::VertexDeclTableReset(device_record, kSceneDeclarationCount);
  render::DeviceRecord& d = GuestRef<render::DeviceRecord>(device_record);
  const uint32_t lists = SceneElementListsAddress();
  const uint32_t table = d.vertex_declarations;
  for (uint32_t i = 0; table != 0 && i < kSceneDeclarationCount && i < d.vertex_declaration_count; ++i) {
    orvix::be<uint32_t>& slot = GuestRef<orvix::be<uint32_t>>(table + 4 * i);
    // A declaration still in the slot is released before it is overwritten, as its only handle
    // here would be lost.
    if (slot != 0) console::GpuVertexDeclarationRelease(slot);
    slot = console::GpuCreateVertexDeclaration(lists + i * uint32_t(sizeof(SceneElementLists::lists[0])));
  }
}

// Makes the camera that the global and the renderer share, with one reference added for each. If
// it cannot be made, the global is 0 and the renderer's camera stays 0 from the zeroed record.
void SharedCameraCreate(SceneRenderer& r) {
  const uint32_t camera = render::ViewRenderRecordCreate();
  *g_shared_camera = camera;
  if (camera == 0) return;
  render::ViewRenderRecord& c = GuestRef<render::ViewRenderRecord>(camera);
  c.ref_count = uint16_t(c.ref_count + 1);
  c.inverse_target = g_shared_camera_matrix.address();
  // The matrix becomes an identity with an offset in its last row: kSharedCameraHeight in the
  // second component and kSharedCameraDepth in the third.
  math::Matrix44& m = *g_shared_camera_matrix;
  SetMatrix(m, kZero);
  for (int i = 0; i < 4; ++i) m.m[i][i] = kUnit;
  m.m[3][1] = kSharedCameraHeight;
  m.m[3][2] = kSharedCameraDepth;
  r.camera = camera;
  // The second reference, for the renderer's camera field; SceneRendererDestroy gives the two back
  // separately.
  c.ref_count = uint16_t(c.ref_count + 1);
  r.projection_mode = uint32_t(c.inverse_dirty);
}

void AmbientRecordFill() {
  const uint32_t ambient = g_ambient_record.address();
  // Runs before the fields below are written, so their fixed values replace whatever the update
  // put there.
  MeshFloatBlockUpdate(ambient, g_mesh_float_params.address(), 0);
  app::WorldColourRecord& a = *g_ambient_record;
  for (app::ColourSlot& slot : a.slots) slot = {kAmbientGrey, kAmbientGrey, kAmbientGrey, kZero};
  a.fade = 0;
  a.fade_zero = kZero;
  a.fade_full = kUnit;
  a.lighting_value = kAmbientLighting;
  a.word = 0u;
}

// Only the filters of the projector's sampler are set here; its other states keep what they had.
void SamplerStatesSet(uint32_t device) {
  render::DeviceSamplerStateSet(device, kSamplerRegProjector, sampler_state::kMipFilter, 2);
  render::DeviceSamplerStateSet(device, kSamplerRegProjector, sampler_state::kMinFilter, 0);
  render::DeviceSamplerStateSet(device, kSamplerRegProjector, sampler_state::kMagFilter, 0);
}

// Gives each sampler in kSceneSamplers the same eight states, so the draws that use them start
// from one known setup.
void SceneSamplerStatesSet(uint32_t device) {
  struct StateValue {
    uint32_t state, value;
  };
  constexpr StateValue kStates[] = {{sampler_state::kAddressU, 2},  {sampler_state::kAddressV, 2},
                                    {sampler_state::kAddressW, 2},  {sampler_state::kMinFilter, 1},
                                    {sampler_state::kMagFilter, 1}, {sampler_state::kMipFilter, 1},
                                    {sampler_state::kAnisotropy, 0}, {sampler_state::kLodBias, 0}};
  for (uint32_t sampler : kSceneSamplers)
    for (const StateValue& s : kStates) render::DeviceSamplerStateSet(device, sampler, s.state, s.value);
}

void QuerySetCreate(SceneRenderer& r) {
  // The set's start-up makes its first queries itself; making them before it too would leave
  // those out of the cleared pools.
  const uint32_t set = core::NewLockedZeroed(sizeof(render::QueryBoxSet));
  // A set that could not be allocated skips its start-up, and both the global and the renderer
  // then hold 0.
  if (set != 0) render::QueryBoxSetInit(set);
  *g_query_set = set;
  // The same address as in g_query_set, not a second set; the block is freed through the global.
  r.query_set = set;
  r.query_channel_mask = 0u;
  for (auto& counter : r.mark_counters) counter = 0u;
}

// For a point taken as a row (x, y, z, 1) this matrix keeps x, y and w and turns z into z *
// kScenePassDepthScale + 1, so a z of 0 becomes 1.
void ScenePassMatrixWrite() {
  math::Matrix44& m = *g_scene_pass_matrix;
  SetMatrix(m, kZero);
  m.m[0][0] = kUnit;
  m.m[1][1] = kUnit;
  m.m[3][3] = kUnit;
  m.m[3][2] = kUnit;
  m.m[2][2] = kScenePassDepthScale;
}

// The scene's layer mask takes every layer: what casts is chosen by the objects' own masks. Its
// range is the one the scene lights take without a record.
void LayerMaskRecordCreate(SceneRenderer& r) {
  const uint32_t record = core::NewLockedZeroed(sizeof(render::SceneLayerMaskRecord));
  // Stored before the check, so a failed allocation leaves 0 in the field, which the release at
  // the end skips.
  r.layer_mask_record = record;
  if (record == 0) return;
  render::SceneLayerMaskRecord& layer = GuestRef<render::SceneLayerMaskRecord>(record);
  layer.layer_mask = kEveryLayer;
  layer.default_range = kSceneDefaultRange;
}

// The queries a channel still holds were taken out of the query set's pools, whose release does
// not see them: they go with the channel's list.
void ChannelQueriesRelease(const core::ShortArray& queries) {
  // A count above the capacity is cut down, so the walk does not read past the list's storage.
  const uint32_t n = std::min<uint32_t>(queries.count, queries.capacity);
  for (uint32_t i = 0; queries.data != 0 && i < n; ++i) {
    const uint32_t query = query_detail::Word(queries, i);
    // Both kNoQuery and 0 mark a place without a query, and neither may be passed to the release.
    if (query != kNoQuery && query != 0) console::GpuQueryRelease(query);
  }
}

}  // namespace

// Fills all the lists on the first call and only returns their address after that.
// DeclarationsCreate gets its lists through here, so they are always written before a declaration
// is made from them.
uint32_t SceneElementListsAddress() {
  SceneElementLists& l = *g_scene_element_lists;
  if (l.written == 0) {
    for (uint32_t i = 0; i < kSceneDeclarationCount; ++i) WriteList(l.lists[i], LayoutOf(i));
    l.written = 1;
  }
  return g_scene_element_lists.address();
}

// Returns the new renderer, or 0 without a device record or without room, in both cases before
// anything else has been created. It does not store the address in g_renderer itself, while
// SceneRendererDestroy and ScenePassMaterialCreate look there and nowhere else, so the caller has
// to see to that first.
uint32_t SceneRendererCreate() {
  const uint32_t device_record = *render::g_device_record_pointer;
  if (device_record == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "SceneRendererCreate: no device record to build the renderer on");
    return 0;
  }
  // The block comes zeroed, so every field not set below starts at 0, and the steps that may fail
  // can simply leave theirs alone.
  const uint32_t renderer = core::NewLockedZeroed(sizeof(SceneRenderer));
  if (renderer == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "SceneRendererCreate: no room for the renderer");
    return 0;
  }
  const render::DeviceRecord& d = GuestRef<render::DeviceRecord>(device_record);
  const uint32_t device = d.device;
  DeclarationsCreate(device_record);
  *g_dequant_constant_index = kVsRegDequant;
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  SharedCameraCreate(r);
  // Despite its name, size is an address: the first two words behind it are the width and height,
  // each cut to 16 bits. Without it the rectangle stays 0 by 0.
  if (const uint32_t size = d.present_parameters; size != 0) {
    const auto* words = &GuestRef<orvix::be<uint32_t>>(size);
    r.pixel_rect.width = uint16_t(words[0]);
    r.pixel_rect.height = uint16_t(words[1]);
  }
  // Called once the camera and the pixel rectangle are in the record, and before the view frustum
  // exists.
  MapCameraMatrices(renderer, 0);
  if (const uint32_t view_math = render::FrustumCreate(); view_math != 0) {
    r.view_math = view_math;
    render::ViewFrustum& f = GuestRef<render::ViewFrustum>(view_math);
    // SharedCameraCreate pointed inverse_target at g_shared_camera_matrix, so the fallback for a
    // missing camera names the same matrix.
    f.centre_matrix = *g_shared_camera != 0 ? uint32_t(GuestRef<render::ViewRenderRecord>(*g_shared_camera).inverse_target)
                                            : g_shared_camera_matrix.address();
    // The frustum is set up from the renderer's own view_projection, so this comes after the
    // matrices call above.
    render::ViewSetupMath(view_math, renderer + uint32_t(offsetof(SceneRenderer, view_projection)));
  }
  // The second frustum is only allocated here; unlike the first it gets no centre matrix and no
  // setup.
  r.view_math_aux = render::FrustumCreate();
  LayerMaskRecordCreate(r);
  AmbientRecordFill();
  r.ambient = g_ambient_record.address();
  r.camera_aux = 0u;
  r.target_mode = 1;
  SamplerStatesSet(device);
  // Target slots, parameters and levels are all in place before SceneTargetTexturesUpdate is
  // handed the renderer.
  r.large_target = 0u;
  for (auto& target : r.small_targets) target = 0u;
  r.target_param_a = kTargetParamA;
  r.target_param_b = kTargetParamB;
  r.large_target_level = 0;
  r.small_target_level = 0;
  SceneTargetTexturesUpdate(renderer, 1);
  r.texture = 0u;
  r.render_mode = 0u;
  // The quad buffer fields are cleared before MapQuadBuffersCreate gets the renderer; clearing
  // them after it would lose the handles of any buffers it had stored.
  r.quad_buffer_index = 0u;
  for (auto& buffer : r.quad_buffers) buffer = 0u;
  r.quad_index_buffer = 0u;
  r.quad_buffer_count = 0u;
  MapQuadBuffersCreate(renderer);
  r.retain_flag = 0;
  r.retain_bytes[0] = r.retain_bytes[1] = 0;
  SceneSamplerStatesSet(device);
  QuerySetCreate(r);
  if (const uint32_t object = core::NewLockedZeroed(sizeof(render::RenderObject)); object != 0) {
    // Initialised before its address is stored, so the renderer does not point at a half-made
    // object; RenderObjectDestroy is the counterpart when the renderer goes.
    render::RenderObjectInit(object);
    r.own_render_object = object;
  }
  // The scene's depth is reversed, with nearer surfaces holding the greater values, so greater or
  // equal keeps the nearest one.
  render::DeviceStateSet(device, console::render_state::kZFunc, kSceneDepthFunc);
  ScenePassMatrixWrite();
  *g_channel_frame_words = {};
  return renderer;
}

// The argument is not read. The shared camera is released even when there is no renderer;
// everything after that needs one. The lists, targets and buffers go first, then the blocks that
// the record points to, and the record itself last.
void SceneRendererDestroy(uint32_t) {
  if (const uint32_t camera = *g_shared_camera; camera != 0) {
    // Gives up the global's reference. While the renderer still uses this camera, the reference
    // behind its camera field remains and is dropped further down.
    render::RefCounted16ReleasePlain(camera);
    *g_shared_camera = 0u;
  }
  const uint32_t renderer = *render::g_renderer;
  if (renderer == 0) return;
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  // Takes the renderer, so it must run while the record still exists.
  MapQuadBuffersRelease(renderer);
  for (core::ShortArray* a : {&r.render_objects, &r.map_rect_list, &r.projector_list, &r.render_objects_c,
                              &r.render_objects_d, &r.entries24}) {
    ArrayRelease(*a);
  }
  for (core::ShortArray& a : r.draw_lists_extra) ArrayRelease(a);
  for (const uint32_t target : r.small_targets)
    if (target != 0) render::TextureReleaseOrForward(target);
  if (r.large_target != 0) render::TextureRecordRelease(r.large_target);
  for (core::ShortArray& a : r.render_object_lists) ArrayRelease(a);
  for (render::ChannelLists& pair : r.channel_lists) {
    ArrayRelease(pair.owners);
    // Must come before the list's storage is freed, because the list holds the handles of these
    // queries.
    ChannelQueriesRelease(pair.queries);
    ArrayRelease(pair.queries);
  }
  for (core::ShortArray& a : r.draw_lists) ArrayRelease(a);
  ArrayRelease(r.effect_objects);
  for (core::ShortArray& a : r.effect_lists) ArrayRelease(a);
  for (core::ShortArray* a : {&r.pointer_list_a, &r.pointer_list_b, &r.ptr_array_objects_a, &r.ptr_array_objects_b})
    ArrayRelease(*a);
  // Freed here too, so that a create and a destroy leave the heap as it was: the collected objects
  // and the lists that the tactical map and the scene passes keep in the record.
  for (core::ShortArray* a : {&r.collected_objects_a, &r.collected_objects_b, &r.map_node_list, &r.map_marker_list,
                              &r.entry_list_a, &r.entry_list_b, &r.visible_objects,
                              &r.ready_groups, &r.rejected_groups}) {
    ArrayRelease(*a);
  }
  // Each may be 0 after a failed allocation during creation.
  HeapFreeIfSet(r.view_math);
  HeapFreeIfSet(r.view_math_aux);
  HeapFreeIfSet(r.layer_mask_record);
  // Reached through the global alone: the renderer's query_set names the same block, and freeing
  // that too would free it twice.
  if (const uint32_t set = *g_query_set; set != 0) {
    render::QueryBoxSetRelease(set);
    core::HeapFreeLocked(set);
    *g_query_set = 0u;
  }
  if (const uint32_t camera = r.camera; camera != 0) {
    render::ViewRenderRecord& c = GuestRef<render::ViewRenderRecord>(camera);
    // Drops the renderer's reference and frees the camera only if it was the last. With just the
    // two references from SharedCameraCreate, the global's release takes the count from 2 to 1 and
    // this one from 1 to 0.
    c.ref_count = uint16_t(c.ref_count - 1);
    if (c.ref_count == 0) core::HeapFreeLocked(camera);
  }
  if (const uint32_t object = r.own_render_object; object != 0) {
    // Destroyed before its block is freed, since RenderObjectDestroy still needs the object's
    // memory.
    render::RenderObjectDestroy(object);
    core::HeapFreeLocked(object);
  }
  // The counterpart of the reset in DeclarationsCreate, this time with a count of 0. It uses the
  // device record, so the renderer has to be destroyed while that still exists.
  render::VertexDeclTableReset(*render::g_device_record_pointer, 0);
  // Nothing may use r after this. Clearing g_renderer next makes a second call return early
  // instead of working on the freed record.
  core::HeapFreeLocked(renderer);
  *render::g_renderer = 0u;
}

}  // namespace tarn::scene
