/*
 * Opens one PartDraw context for a mesh part, binds its node constants and matrix, then draws it
 * either element by element or as merged runs. The helpers take their device, mesh and mode from
 * that context, which is opened with a stack-local key beside the caller's. In the element path,
 * alpha state is bound just before an element's batch and unbound right after its draw.
 */
#include "game/scene/entry_part_draw.h"

#include "bridge/guest_stack_frame.h"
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
#include "game/scene/rigid_entry_depth_draw.h"
#include "game/scene/vertex_registers.h"
#include "game/scene/weight_record.h"
#include "orvix/console/graphics.h"

namespace tarn::scene {
namespace {

using core::GuestRef;
using render::SceneRenderer;

constexpr uint32_t kState56 = 56;

void ElementDraw(const PartDraw& d, uint32_t e, uint32_t sub_mesh, uint32_t material) {
  const std::optional<StateBinding> first = FirstBinding(material);
  if (!first) {
    // Only element 0 writes the fallback value; a later element whose material binds nothing keeps
    // whatever state was set before it.
    if (e == 0) render::DeviceStateSet(d.device, kState56, kNoBindingState56);
  } else {
    render::DeviceStateSet(d.device, first->state, first->value);
  }
  ElementPrimitivesDraw(d, sub_mesh);
}

void PerElementPath(PartDraw& d) {
  const MeshResource& m = GuestRef<MeshResource>(d.mesh);
  for (uint32_t e = 0; e < m.sub_mesh_count; ++e) {
    const uint32_t sub = SubMeshAddress(d.mesh, e);
    const uint32_t material = ElementMaterial(d, sub);
    // Skipping here comes before any state change, so there is nothing to undo.
    if (material == 0) continue;
    const ElementClass c = ElementClassify(d, material);
    if (c == ElementClass::kBlended) {
      // Blended elements are left out of the plain occlusion draw. Inside a query they are drawn
      // with depth writes off, and in the pre-pass they go on with no change here.
      if (d.mode == PartDrawMode::kOcclusion) continue;
      if (d.mode == PartDrawMode::kInsideQuery) DepthWrites(d, 0);
    } else if (c == ElementClass::kPlain && d.tracker == 0) {
      DepthWrites(d, 1);
    }
    PaletteUpload(d, sub);
    if (c == ElementClass::kAlphaTested) AlphaBind(d, material);
    const uint8_t ready = PartDrawBatch(d);
    // When the batch is not ready only the draw is skipped; the restoring calls below still run.
    if (ready != 0) ElementDraw(d, e, sub, material);
    if (d.tracker == 0) DepthWrites(d, 1);
    if (c == ElementClass::kAlphaTested) AlphaUnbind(d);
  }
}

}  // namespace

void EntryPartDraw(uint32_t renderer, uint32_t part, uint32_t entry, uint32_t key, uint32_t mode, uint32_t) {
  const uint32_t mesh = GuestRef<MeshPart>(part).resource;
  if (mesh == 0) return;
  const SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  const SceneEntry& e = GuestRef<SceneEntry>(entry);

  bridge::GuestStackFrame frame;
  auto local = frame.Local<DrawKey>();
  PartDraw d = PartDrawOpen(renderer, part, mesh, entry, key, local.address(), mode);

  const uint8_t node = r.cur_node[kCurNodeNode];
  const bool per_node = (GuestRef<MeshPart>(part).part_flags & kPerNodeConstants) != 0;
  if (per_node) ObjectVertexConstantsSet(renderer, entry, node);
  PartNodeMatrixBind(d, node);

  const bool no_transform = (e.flags2 & SceneEntryDrawFlags::kNoTransform) != 0;
  // The set is tested before its node_table is read. kNoTransform sends even an entry with a table
  // to the merged runs.
  if (!no_transform && e.mesh_set != 0 && GuestRef<MeshSet>(e.mesh_set).node_table != 0) {
    PerElementPath(d);
  } else {
    DepthMergedRuns(d);
  }

  // Replaces the node's constants set above, so that later draws of the entry do not inherit them.
  if (per_node) ObjectVertexConstantsSet(renderer, entry, kNoPart);
  if (d.tracker == 0) DepthWrites(d, 1);
}

}  // namespace tarn::scene
