/*
 * Holds the steps for drawing the elements of a mesh part: opening the draw, loading matrices,
 * classifying materials, switching alpha testing and depth writes, and issuing the draw calls.
 * PartDrawOpen comes first and fills the PartDraw that later steps take. It makes a local copy of
 * the caller's draw key; the steps edit that copy's flag word and read the caller's only to
 * restore bits. Device state set by a step outlasts it, so AlphaBind needs a matching AlphaUnbind.
 */
#include "game/scene/part_draw_elements.h"

#include <iterator>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_array.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/render/batches/material_pass.h"
#include "game/render/batches/render_bindings.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/gpu_buffer.h"
#include "game/render/material_record.h"
#include "game/render/material_set.h"
#include "game/render/object_batches.h"
#include "game/render/part_slot_array.h"
#include "game/render/renderer.h"
#include "game/render/resources/registered_resource.h"
#include "game/scene/blend_set_binding.h"
#include "game/scene/draw_key.h"
#include "game/scene/draw_record_steps.h"
#include "game/scene/entry_part_draw.h"
#include "game/scene/mesh_set.h"
#include "game/scene/vertex_registers.h"
#include "game/scene/weight_record.h"
#include "orvix/console/graphics.h"

namespace tarn::scene {
namespace {

using core::GuestRef;
using render::SceneRenderer;

constexpr uint32_t kDepthWriteState = 48;
constexpr uint32_t kAlphaTestState = 96;
constexpr uint32_t kAlphaRefState = 100;
constexpr uint32_t kAlphaQueryState = 340;
constexpr uint32_t kSampler0 = 0;
static_assert(kVsRegSkinMatrices + kMatrixRows3 * kSkinPaletteSlots <= orvix::console::kGpuPixelConstantFirst);

constexpr uint32_t kNodeStream = 1;
constexpr uint32_t kNodeStreamStride = 4;

const render::MaterialRecord* Record0(uint32_t material) {
  const render::MaterialSet& m = GuestRef<render::MaterialSet>(material);
  if (m.record_count == 0) return nullptr;
  return &GuestRef<render::MaterialRecord>(render::MaterialSetRecord(material, 0));
}

// The value of the record's binding of state s, 0 when it has none.
uint32_t BindingValue(const render::MaterialRecord& r, uint32_t s) {
  if (r.bindings == 0) return 0;
  for (uint32_t i = 0; i < r.binding_count; ++i) {
    const render::RenderStateBinding& b = GuestRef<render::RenderStateBinding>(r.bindings + 8 * i);
    if (b.state == s) return b.value;
  }
  return 0;
}

}  // namespace

void Sampler0StageBind(uint32_t device, uint32_t material) {
  const render::MaterialRecord* r = Record0(material);
  if (r == nullptr) return;
  // The record is marked even if no stage for sampler 0 turns up below.
  render::MaterialRecordMarkShown(render::MaterialSetRecord(material, 0));
  if (r->stages == 0) return;
  for (uint32_t i = 0; i < r->stage_count; ++i) {
    const uint32_t stage = render::MaterialStageAddress(r->stages, i);
    if (GuestRef<render::MaterialStage>(stage).sampler != kSampler0) continue;
    render::MaterialStageApply(device, stage);
    return;
  }
}

// Writes into the pass material's own record, so the mode outlasts this draw until it is set
// again. mode is ORed in unmasked and must stay within kBatchModeMask.
void BatchModeSet(const PartDraw& d, uint32_t mode) {
  if (d.batch == 0) return;
  render::MaterialRecord& b = GuestRef<render::MaterialRecord>(d.batch);
  b.options = (uint32_t(b.options) & ~kBatchModeMask) | mode;
}

bool State340Enabled() { return GuestRef<render::DeviceRecord>(*render::g_device_record_pointer).mode_word != 0; }

// Changes the key's transform bits and uploads the palette together; if the blob, pose or node
// matrices are absent, neither happens. A palette of one node selects kOneMatrix, two or more
// kPaletteMatrices.
void PaletteUpload(PartDraw& d, uint32_t sub_mesh) {
  const uint32_t palette = GuestRef<SubMesh>(sub_mesh).blob;
  const uint32_t pose = GuestRef<SceneEntry>(d.entry).pose;
  if (palette == 0 || pose == 0 || GuestRef<WeightRecord>(pose).node_matrices == 0) return;
  const uint32_t n = GuestRef<SubMeshBlob>(palette).length;
  DrawKey& k = GuestRef<DrawKey>(d.key);
  k.flag_word = (uint32_t(k.flag_word) & ~DrawKeyWordB::kTransformMask) |
                (n < 2 ? DrawKeyWordB::kOneMatrix : DrawKeyWordB::kPaletteMatrices);
  SkinPaletteUpload(d.device, d.entry, palette);
}

// Each register receives one column of the matrix, so the translation m[3][c] lands in the fourth
// component of register c and the fourth column is dropped. The block is built on the guest stack
// because the upload takes a guest address.
void NodeMatrixUpload(uint32_t device, uint32_t matrix) {
  const auto& m = GuestRef<math::Matrix44>(matrix);
  bridge::GuestStackFrame frame;
  auto block = frame.Local<Float4x3>();
  for (uint32_t c = 0; c < 3; ++c) {
    for (uint32_t r = 0; r < 4; ++r) block->v[c][r] = m.m[r][c];
  }
  orvix::console::GpuSetVertexShaderConstants(device, kVsRegNodeMatrix, block.address(), kMatrixRows3);
}

// The table turns primitives into an index count: a row with multiplier 1 and addend 2 would make
// 10 primitives 12 indices. A type past the table's end has no row to read, so it is logged and
// skipped.
void ElementPrimitivesDraw(const PartDraw& d, uint32_t sub_mesh) {
  const SubMesh& s = GuestRef<SubMesh>(sub_mesh);
  if (s.primitive_type >= std::size(kPrimitiveCountTable)) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "part draw: primitive type {} of mesh {:#010x} is not drawn",
                             s.primitive_type, d.mesh);
    return;
  }
  const PrimitiveCount& c = kPrimitiveCountTable[s.primitive_type];
  orvix::console::GpuDrawVerticesAlt(d.device, s.primitive_type, 0, s.first_index, s.primitive_count * c.multiplier + c.addend);
}

void TrianglesDraw(const PartDraw& d, uint32_t value, uint32_t start, uint32_t primitives) {
  render::DeviceStateSet(d.device, render::kRenderState56, value);
  orvix::console::GpuDrawVerticesAlt(d.device, PrimitiveType::kTriangleList, 0, start, kIndicesPerTriangle * primitives);
}

// key must be storage apart from caller_key: AlphaBind clears bits in the local key, and
// AlphaUnbind takes them back from the caller's.
PartDraw PartDrawOpen(uint32_t renderer, uint32_t part, uint32_t mesh, uint32_t entry, uint32_t caller_key, uint32_t key,
                      uint32_t mode) {
  const SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  DrawKey& local = GuestRef<DrawKey>(key);
  local = GuestRef<DrawKey>(caller_key);
  uint32_t word_b = uint32_t(local.flag_word) & ~DrawKeyWordB::kMeshFlag;
  if ((GuestRef<MeshResource>(mesh).flags & MeshResourceFlags::kQuantised) != 0) word_b |= DrawKeyWordB::kMeshFlag;
  local.flag_word = word_b;

  const uint32_t pass = r.pass_material;
  // tracker starts at 1 although no depth state is set here: the draw is assumed to open with
  // depth writes on.
  PartDraw d{.renderer = renderer,
             .part = part,
             .mesh = mesh,
             .entry = entry,
             .caller_key = caller_key,
             .key = key,
             .mode = mode,
             .device = render::CurrentGpuDevice(),
             .batch = pass != 0 && GuestRef<render::MaterialSet>(pass).record_count != 0 ? render::MaterialSetRecord(pass, 0) : 0,
             // An unordered comparison does not fade.
             .fading = float(r.cur_opacity) < kFadeThreshold,
             .tracker = 1};
  MeshBuffersBind(d.device, mesh);
  BindMeshVertexDecl(d.device, mesh, entry, key);
  return d;
}

// Transform bits are cleared first and kOneMatrix returns only after an upload, so this step
// leaves no claim to a matrix it did not load. A node at or past part_slots counts as having none.
void PartNodeMatrixBind(const PartDraw& d, uint8_t node) {
  const SceneEntry& e = GuestRef<SceneEntry>(d.entry);
  DrawKey& local = GuestRef<DrawKey>(d.key);
  uint32_t word_b = uint32_t(local.flag_word) & ~DrawKeyWordB::kTransformMask;
  if ((e.flags2 & SceneEntryDrawFlags::kNoTransform) == 0 && e.pose != 0) {
    const WeightRecord& w = GuestRef<WeightRecord>(e.pose);
    if (w.part_matrices != 0 && node < w.part_slots) {
      NodeMatrixUpload(d.device, w.part_matrices + kMatrixBytes * node);
      word_b |= DrawKeyWordB::kOneMatrix;
    }
  }
  local.flag_word = word_b;
}

uint32_t BufferObject(uint32_t record) { return record == 0 ? 0 : uint32_t(GuestRef<render::GpuBufferRecord>(record).resource); }

// Absent part buffers or a node out of range leave stream 1 as it was, whereas an empty slot
// inside the range unbinds it with buffer 0 and stride 0.
void NodeStreamBind(uint32_t device, uint32_t entry, uint32_t node) {
  const SceneEntry& e = GuestRef<SceneEntry>(entry);
  if (e.part_buffers == 0) return;
  const uint32_t nodes = e.mesh_set != 0 ? uint32_t(GuestRef<MeshSet>(e.mesh_set).count) : 0u;
  if (node >= render::PartSlotWalkCount(e.part_buffers, nodes)) return;
  const uint32_t buffer = render::PartSlot(e.part_buffers, node);
  orvix::console::GpuSetStreamSource(device, kNodeStream, BufferObject(buffer), 0, buffer != 0 ? kNodeStreamStride : 0);
}

// Byte b of the palette names the node whose matrix fills palette position b: if byte 2 is 7,
// matrix 7 goes to the three registers starting at kVsRegSkinMatrices + 6. Rows are sent as
// stored, without the transposition NodeMatrixUpload does.
void SkinPaletteUpload(uint32_t device, uint32_t entry, uint32_t palette) {
  const uint32_t pose = GuestRef<SceneEntry>(entry).pose;
  if (pose == 0) return;
  const WeightRecord& w = GuestRef<WeightRecord>(pose);
  if (w.node_matrices == 0) return;
  const uint32_t n = GuestRef<SubMeshBlob>(palette).length;
  for (uint32_t b = 0; b < n && b < kSkinPaletteSlots; ++b) {
    const uint8_t slot = GuestRef<uint8_t>(palette + kSubMeshBlobHeaderSize + b);
    // A node number past the pose's matrices is skipped, and its registers keep what they held.
    if (slot >= w.node_count) continue;
    orvix::console::GpuSetVertexShaderConstants(device, kVsRegSkinMatrices + kMatrixRows3 * b,
                                                w.node_matrices + kMatrixBytes * slot, kMatrixRows3);
  }
}

// A null table gives a count of 0 whatever the part says. The default set is read once, so a later
// change of the global goes unseen here.
ElementMaterials::ElementMaterials(const PartDraw& d) {
  const MeshPart& p = GuestRef<MeshPart>(d.part);
  elements_ = p.elements;
  count_ = elements_ != 0 ? uint32_t(p.element_count) : 0u;
  table_ = core::GuestArrayInOneSpan<const orvix::be<uint32_t>>(elements_, count_);
  default_ = *render::g_default_material_set;
}

uint32_t ElementMaterial(const PartDraw& d, uint32_t sub_mesh) {
  return ElementMaterials(d).Of(GuestRef<SubMesh>(sub_mesh).object_slot);
}

ElementClass ElementClassify(const PartDraw& d, uint32_t material) {
  const uint8_t fb = GuestRef<render::MaterialSet>(material).flags_byte;
  const uint32_t resource = render::RenderObjectResourceOrDefault(material);
  const bool special =
      resource != 0 && (GuestRef<render::RegisteredResource>(resource).header_word & ResourceDrawFlags::kSpecial) != 0;
  const bool neither = (fb & (ElementMaterialFlags::kBlended | ElementMaterialFlags::kAlphaTested)) == 0;
  // Order decides: fading outranks the material's flags, the resource's special bit counts only
  // when neither flag is set, and a material both blended and alpha tested is kAlphaTested.
  if (d.fading) return ElementClass::kBlended;
  if (neither) return special ? ElementClass::kResource : ElementClass::kPlain;
  if ((fb & ElementMaterialFlags::kAlphaTested) != 0) return ElementClass::kAlphaTested;
  return ElementClass::kBlended;
}

std::optional<StateBinding> FirstBinding(uint32_t material) {
  const render::MaterialRecord* r = Record0(material);
  if (r == nullptr || r->binding_count == 0 || r->bindings == 0) return std::nullopt;
  const render::RenderStateBinding& b = GuestRef<render::RenderStateBinding>(r->bindings);
  return StateBinding{b.state, b.value};
}

// The setup is handed the pass record and the local key, so AlphaBind's changes to them have to
// come before this call.
uint8_t PartDrawBatch(const PartDraw& d) {
  if (d.batch == 0) return 0;  // a pass material of no records has nothing to set up
  return uint8_t(render::MaterialPassSetupOn(d.device, d.batch, d.entry, d.key,
                                             GuestRef<render::SceneRenderer>(d.renderer).object_param));
}

void AlphaBind(PartDraw& d, uint32_t material) {
  DrawKey& k = GuestRef<DrawKey>(d.key);
  k.flag_word = uint32_t(k.flag_word) & ~DrawKeyWordB::kTargetMode;
  render::DeviceStateSet(d.device, kAlphaTestState, 1);
  bridge::GuestStackFrame frame;
  auto level = frame.Local<Float4>();
  for (auto& v : level->v) v = kOpaqueLevel;
  render::ConstantShadowWrite(d.device, kVsRegAlphaConst, level.address());
  if (State340Enabled()) render::DeviceStateSet(d.device, kAlphaQueryState, 1);
  const render::MaterialRecord* r = Record0(material);
  // A material without a reference binding gets 0, so the previous element's value does not carry
  // over.
  render::DeviceStateSet(d.device, kAlphaRefState, r != nullptr ? BindingValue(*r, kAlphaRefState) : 0);
  BatchModeSet(d, kBatchModeAlpha);
  Sampler0StageBind(d.device, material);
}

// Only the target-mode bits return from the caller's key; transform and mesh bits set since the
// open stay. The device's mode word must not change between bind and unbind, or state 340 could
// stay at 1.
void AlphaUnbind(PartDraw& d) {
  render::DeviceStateSet(d.device, kAlphaTestState, 0);
  if (State340Enabled()) render::DeviceStateSet(d.device, kAlphaQueryState, 0);
  BatchModeSet(d, 0);
  DrawKey& k = GuestRef<DrawKey>(d.key);
  const uint32_t caller = GuestRef<DrawKey>(d.caller_key).flag_word;
  k.flag_word = (uint32_t(k.flag_word) & ~DrawKeyWordB::kTargetMode) | (caller & DrawKeyWordB::kTargetMode);
}

// tracker holds the last value written here, so depth writes switched by another route would leave
// it stale.
void DepthWrites(PartDraw& d, uint8_t on) {
  render::DeviceStateSet(d.device, kDepthWriteState, on);
  d.tracker = on;
}

}  // namespace tarn::scene
