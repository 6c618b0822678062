#include "game/scene/entry_part_draw.h"

#include <atomic>
#include <cmath>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/gpu_buffer.h"
#include "game/render/material_set.h"
#include "game/render/renderer.h"
#include "game/scene/blend_set_binding.h"
#include "game/scene/draw_key.h"
#include "game/scene/mesh_set.h"
#include "game/scene/object_vertex_constants.h"
#include "game/scene/part_draw_elements.h"
#include "game/scene/vertex_registers.h"
#include "game/scene/weight_record.h"
#include "orvix/console/graphics.h"

namespace tarn::scene {
namespace {

using core::GuestRef;
using render::SceneRenderer;

constexpr uint32_t kPerNodeConstants = 0xC0;  // MeshPart::part_flags
constexpr uint32_t kState56 = 56;

// The element's palette, when it and the entry's palette matrices exist.
void PaletteUpload(PartDraw& d, uint32_t sub_mesh) {
  const uint32_t palette = GuestRef<SubMesh>(sub_mesh).blob;
  const uint32_t pose = GuestRef<SceneEntry>(d.entry).pose;
  if (palette == 0 || pose == 0) return;
  if (GuestRef<WeightRecord>(pose).node_matrices == 0) return;
  const uint32_t n = GuestRef<SubMeshBlob>(palette).length;
  DrawKey& k = GuestRef<DrawKey>(d.key);
  k.flag_word = (uint32_t(k.flag_word) & ~DrawKeyWordB::kTransformMask) |
                (n < 2 ? DrawKeyWordB::kOneMatrix : DrawKeyWordB::kPaletteMatrices);
  SkinPaletteUpload(d.device, d.entry, palette);
}

void ElementDraw(const PartDraw& d, uint32_t e, uint32_t sub_mesh, uint32_t material) {
  const std::optional<StateBinding> first = FirstBinding(material);
  if (!first) {
    if (e == 0) render::DeviceStateSet(d.device, kState56, kNoBindingState56);
  } else {
    render::DeviceStateSet(d.device, first->state, first->value);
  }
  const SubMesh& s = GuestRef<SubMesh>(sub_mesh);
  if (s.primitive_type >= std::size(kPrimitiveCountTable)) {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) {
      ORVIX_LOG_ERROR(core::CoreLog(), "EntryPartDraw: primitive type {} of mesh {:#010x} is not drawn", s.primitive_type,
                      d.mesh);
    }
    return;
  }
  const PrimitiveCount& c = kPrimitiveCountTable[s.primitive_type];
  orvix::console::GpuDrawVerticesAlt(d.device, s.primitive_type, 0, s.first_index, s.primitive_count * c.multiplier + c.addend);
}

void PerElementPath(PartDraw& d) {
  const MeshResource& m = GuestRef<MeshResource>(d.mesh);
  for (uint32_t e = 0; e < m.sub_mesh_count; ++e) {
    const uint32_t sub = SubMeshAddress(d.mesh, e);
    const uint32_t material = ElementMaterial(d, sub);
    if (material == 0) continue;
    const ElementClass c = ElementClassify(d, material);
    if (c == ElementClass::kBlended) {
      if (d.mode == PartDrawMode::kOcclusion) continue;
      if (d.mode == PartDrawMode::kInsideQuery) DepthWrites(d, 0);
    } else if (c == ElementClass::kPlain && d.tracker == 0) {
      DepthWrites(d, 1);
    }
    PaletteUpload(d, sub);
    if (c == ElementClass::kAlphaTested) AlphaBind(d, material);
    const uint8_t ready = PartDrawBatch(d);
    if (ready != 0) ElementDraw(d, e, sub, material);
    if (d.tracker == 0) DepthWrites(d, 1);
    if (c == ElementClass::kAlphaTested) AlphaUnbind(d);
  }
}

}  // namespace

void EntryPartDraw(uint32_t renderer, uint32_t part, uint32_t entry, uint32_t key, uint32_t mode, uint32_t) {
  const uint32_t mesh = GuestRef<MeshPart>(part).resource;
  if (mesh == 0) return;
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  const SceneEntry& e = GuestRef<SceneEntry>(entry);
  const MeshResource& m = GuestRef<MeshResource>(mesh);

  bridge::GuestStackFrame frame;
  auto local = frame.Local<DrawKey>();
  *local = GuestRef<DrawKey>(key);
  uint32_t word_b = uint32_t(local->flag_word) & ~DrawKeyWordB::kMeshFlag;
  if ((m.flags & MeshResourceFlags::kQuantised) != 0) word_b |= DrawKeyWordB::kMeshFlag;
  local->flag_word = word_b;

  const uint32_t pass = r.pass_material;
  PartDraw d{.renderer = renderer,
             .part = part,
             .mesh = mesh,
             .entry = entry,
             .caller_key = key,
             .key = local.address(),
             .mode = mode,
             .device = render::CurrentGpuDevice(),
             .batch = pass != 0 && GuestRef<render::MaterialSet>(pass).record_count != 0 ? render::MaterialSetRecord(pass, 0) : 0,
             // An unordered comparison does not fade.
             .fading = float(r.cur_opacity) < kFadeThreshold,
             .tracker = 1};

  orvix::console::GpuSetIndices(d.device, BufferObject(m.index_buffer));
  const uint32_t vertices = BufferObject(m.vertex_buffer);
  orvix::console::GpuSetStreamSource(d.device, 0, vertices, 0, vertices != 0 ? uint32_t(m.vertex_stride) : 0);
  BindMeshVertexDecl(renderer, mesh, entry, local.address());

  const uint8_t node = r.cur_node[0];
  const bool per_node = (GuestRef<MeshPart>(part).part_flags & kPerNodeConstants) != 0;
  if (per_node) ObjectVertexConstantsSet(renderer, entry, node);

  const bool no_transform = (e.flags2 & SceneEntryDrawFlags::kNoTransform) != 0;
  word_b &= ~DrawKeyWordB::kTransformMask;
  if (!no_transform && e.pose != 0) {
    const WeightRecord& w = GuestRef<WeightRecord>(e.pose);
    if (w.part_matrices != 0 && node < w.part_slots) {
      NodeMatrixUpload(d.device, w.part_matrices + kMatrixBytes * node);
      word_b |= DrawKeyWordB::kOneMatrix;
    }
  }
  local->flag_word = word_b;

  if (!no_transform && e.mesh_set != 0 && GuestRef<MeshSet>(e.mesh_set).node_table != 0) {
    PerElementPath(d);
  } else {
    DepthMergedRuns(d);
  }

  if (per_node) ObjectVertexConstantsSet(renderer, entry, kNoPart);
  if (d.tracker == 0) DepthWrites(d, 1);
}

}  // namespace tarn::scene
