/*
 * Draws mesh geometry for the scene by two routes that both fill a DrawKey in a guest stack frame
 * and hand its address to the steps below them. MeshInstanceDraw walks the parts of one instance
 * at its detail level, while DrawEntryListDraw walks queued records and sends each through
 * RecordListDraw. Opacity and the current part travel through fields of the renderer, so these
 * must be written before the draw call that uses them. One key serves a whole walk, so what a step
 * leaves in it is seen by the next.
 */
#include "game/render/map/mesh_instance_draw.h"

#include <algorithm>
#include <cstddef>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/natives/flags_test.h"
#include "game/math/types.h"
#include "game/render/batches/material_pass.h"
#include "game/render/batches/render_bindings.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/gpu_buffer.h"
#include "game/scene/skinned_entry_pass_draw.h"
#include "game/render/material_set.h"
#include "game/render/mesh_set.h"
#include "game/render/renderer.h"
#include "game/scene/blend_set_binding.h"
#include "game/scene/draw_key.h"
#include "game/scene/draw_lists.h"
#include "game/scene/draw_opacity.h"
#include "game/scene/draw_record.h"
#include "game/scene/draw_record_steps.h"
#include "game/scene/entry_draw_shared.h"
#include "game/scene/entry_part_draw.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "game/scene/node_weight_factor.h"
#include "game/scene/part_draw_elements.h"
#include "game/scene/object_vertex_constants.h"
#include "game/scene/rigid_entry_depth_draw.h"
#include "game/scene/vertex_registers.h"
#include "game/scene/weight_record.h"
#include "orvix/console/graphics.h"

namespace tarn::render {

namespace {

using core::GuestRef;
using scene::DrawKey;
using scene::DrawKeyWordB;
using scene::DrawRecord;
using scene::SceneEntry;

void RecordListDraw(uint32_t renderer, const DrawRecord& rec, uint32_t key_address, uint32_t device) {
  const uint32_t entry = rec.entry;
  // The key filter can reject an entry before any key or device state has been touched for it.
  if (entry == 0 || scene::SceneEntryKeyFilter(renderer, entry) == 0) return;
  scene::ResolvedRecord res;
  if (!scene::DrawRecordResolve(rec, res)) return;
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  const SceneEntry& e = GuestRef<SceneEntry>(entry);
  const uint32_t mesh = res.mesh;
  const scene::MeshResource& m = GuestRef<scene::MeshResource>(mesh);
  const uint32_t material = res.object;

  DrawKey& key = GuestRef<DrawKey>(key_address);
  // The list shares one key, so these three words are written afresh for each record and replace
  // both the list's starting values and the last record's.
  key.context_word = scene::EntryLightingRecord(e, r.ambient);
  key.state_word = uint32_t(e.light_bits);
  // The mesh flag follows the mesh's own quantised bit; whatever the entry's pose bits hold in
  // that place is dropped.
  key.flag_word = (uint32_t(e.pose_bits) & ~DrawKeyWordB::kMeshFlag) |
                  ((m.flags & scene::MeshResourceFlags::kQuantised) != 0 ? DrawKeyWordB::kMeshFlag : 0u);
  r.cur_opacity = float(rec.opacity);
  if (rec.blend_set != scene::kNoBlendSet) scene::BindObjectBlendSet(renderer, entry, rec.blend_set, key_address);
  scene::ObjectVertexConstantsSet(device, renderer, entry, rec.node);
  // The node's matrices go up; the list's key carries no transform bits.
  scene::NodeTransformBind(device, entry, res.element, rec.node, key_address);
  // Has to come after NodeTransformBind, which is given the key, and before the batches read it.
  key.flag_word = uint32_t(key.flag_word) & ~DrawKeyWordB::kTransformMask;

  scene::MeshBuffersBind(device, mesh);
  // Without a material there are no batches; the record ends with its constants and mesh buffers
  // already bound.
  if (material == 0) return;
  const MaterialSet& ms = GuestRef<MaterialSet>(material);
  for (uint32_t k = 0; k < ms.record_count; ++k) {
    const uint32_t batch = MaterialSetRecord(material, k);
    // A set with a resource takes the bindings route and one without takes the pass set-up; both
    // answer 0 when the batch can't be drawn.
    const uint8_t ok = ms.resource != 0u ? BatchApplyBindings(batch, entry, key_address, float(rec.object_param))
                                         : uint8_t(MaterialPassSetup(batch, entry, key_address, float(rec.object_param)));
    // Gives up this batch only; the material's remaining ones are still tried.
    if (ok == 0) continue;
    scene::RecordElementDraw(device, res, rec, key_address);
  }
}

}  // namespace

void MeshInstanceDraw(uint32_t renderer, uint32_t instance, uint32_t mode) {
  SceneEntry& e = GuestRef<SceneEntry>(instance);
  if (e.draw_word_a <= scene::kFadePartlyMost) return;
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  const uint32_t device = CurrentGpuDevice();

  // The key lives in guest memory because the draw steps take its guest address, so the frame must
  // outlast the loop.
  bridge::GuestStackFrame frame;
  auto key = frame.Local<DrawKey>();
  *key = DrawKey{};
  key->state_word = kMeshInstanceKeyWordA;
  key->flag_word = (mode == kMeshInstancePass1 ? DrawKeyWordB::kPass1 : 0u) |
                   (uint32_t(e.pose_bits) & scene::kKeyWordBFromEntry) |
                   (r.target_mode == 1 ? DrawKeyWordB::kTargetMode : 0u);
  key->context_word = scene::EntryLightingRecord(e, r.ambient);
  scene::ObjectVertexConstantsSet(renderer, instance, scene::kNoPart);
  scene::ObjectParamSet(r, e);

  const uint32_t set = e.mesh_set;
  // Leaves after the object's constants and parameters are set, so those are updated even for an
  // instance without a mesh set.
  if (set == 0) return;
  const MeshSet& m = GuestRef<MeshSet>(set);
  const uint32_t parts = m.count;
  const uint32_t level = scene::EntryVariant(e);
  const uint32_t block = scene::DrawParamsAddress(renderer);
  for (uint32_t p = 0; p < parts; ++p) {
    r.cur_node[scene::kCurNodeNode] = uint8_t(p);
    const float fade = scene::NodeWeightFactor(instance, p);
    // Written before the visibility test, so a skipped part still leaves its weight in
    // cur_opacity, but not in the shader constants.
    r.cur_opacity = fade;
    if (fade < scene::kNodeVisibleOpacity) continue;  // unordered: drawn
    // The opacity must be stored before the block is sent to the shader registers on the next
    // line.
    r.blend_weights[scene::kDrawParamsOpacity] = fade;
    if (device != 0) ConstantShadowWrite(device, scene::kVsRegDrawParams, block);
    *scene::g_current_draw_opacity = fade;
    if (natives::FlagsTestAt0(instance, scene::SceneEntryFlags::kBlendDeclaration) != 0) {
      scene::NodeStreamBind(device, instance, p);
    }
    // Parts are laid out level by level: with 4 parts, part 1 at level 2 is record 9.
    const uint32_t index = p + level * parts;
    r.cur_node[scene::kCurNodeBlendSet] = scene::kNoBlendSet;
    // Only the low byte fits here; the range test and the part address below use the full index.
    r.cur_node[scene::kCurNodePart] = uint8_t(index);
    // The set holds part_count records only.
    if (index >= m.part_count) continue;
    scene::EntryPartPassDraw(renderer, MeshPartAddress(set, index), instance, key.address(), mode);
  }
}

void DrawEntryListDraw(uint32_t renderer) {
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  const core::ShortArray& list = r.draw_lists[scene::kDrawListPrePass];
  if (list.count == 0 || list.data == 0u) return;
  const uint32_t device = CurrentGpuDevice();
  orvix::console::GpuBindShaderA(device, 0);

  bridge::GuestStackFrame frame;
  auto key = frame.Local<DrawKey>();
  *key = DrawKey{};
  key->flag_byte = kEntryListKeyFlags;
  key->flag_word = r.target_mode == 1 ? DrawKeyWordB::kTargetMode : 0u;
  // A starting value only: RecordListDraw replaces it with the lighting record of each entry it
  // draws.
  key->context_word = uint32_t(r.ambient);
  // The draws read the list, they do not grow it.
  const uint32_t count = std::min<uint32_t>(list.count, list.capacity);
  for (uint32_t i = 0; i < count; ++i) {
    // Taken by value, so the record stays the same for the whole draw whatever happens to the
    // list's storage.
    const DrawRecord rec = GuestRef<DrawRecord>(list.data + uint32_t(sizeof(DrawRecord)) * i);
    RecordListDraw(renderer, rec, key.address(), device);
  }
}

}  // namespace tarn::render
