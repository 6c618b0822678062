#include "game/scene/scene_renderer_marks.h"

#include <cstddef>

#include "game/core/guest_ref.h"
#include "game/core/heap_address_space.h"
#include "game/core/heap_collector.h"
#include "game/render/materials/render_state_steps.h"
#include "game/render/effects/parts_object_gc.h"
#include "game/render/engine_services.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/material_set.h"
#include "game/render/ptr_array_gc.h"
#include "game/render/render_object.h"
#include "game/render/render_texture.h"
#include "game/render/render_utilities.h"
#include "game/render/renderer.h"
#include "game/render/resources/texture.h"
#include "game/render/view_frustum.h"
#include "game/scene/scene_renderer.h"
#include "game/types/scene_record_marks.h"

namespace tarn::scene {
namespace {

using core::GcRelocateField;
using core::GuestRef;
using core::kGcPlainNumberLimit;
using orvix::be;
using render::SceneRenderer;

constexpr uint32_t kWordSize = 4;
constexpr uint32_t kMapRectObjectWord = 5;  // the sixth word of a 24-byte MapRect

template <typename Field>
uint32_t FieldAddress(uint32_t renderer, const SceneRenderer& r, const Field& field) {
  return renderer + uint32_t(reinterpret_cast<const uint8_t*>(&field) - reinterpret_cast<const uint8_t*>(&r));
}

// Relocates field and, when it then holds a pointer, runs mark on it.
void RelocateThen(be<uint32_t>& field, void (*mark)(uint32_t)) {
  const uint32_t value = GcRelocateField(field);
  if (value >= kGcPlainNumberLimit) mark(value);
}

void MarkBlockOnce(uint32_t block) { core::GcVisitObject(block); }

// The array's storage relocated, then each element of 8192 or more relocated and visited.
void ArrayWalk(core::ShortArray& array, uint32_t element_size, uint32_t word, void (*mark)(uint32_t)) {
  const uint32_t data = GcRelocateField(array.data);
  if (data < kGcPlainNumberLimit) return;
  const uint16_t count = array.count;
  for (uint16_t i = 0; i < count; ++i) {
    be<uint32_t>& element = GuestRef<be<uint32_t>>(data + uint32_t(i) * element_size + word * kWordSize);
    if (mark != nullptr) {
      RelocateThen(element, mark);
    } else {
      GcRelocateField(element);
    }
  }
}

// The array's storage relocated, then each element of 8192 or more relocated as a pointer that
// may lie anywhere inside its block.
void InteriorArrayRelocate(core::ShortArray& array) {
  const uint32_t data = GcRelocateField(array.data);
  if (data < kGcPlainNumberLimit) return;
  for (uint16_t i = 0; i < array.count; ++i) GcRelocateField(GuestRef<be<uint32_t>>(data + uint32_t(i) * kWordSize), 1);
}

void MarkRecord(uint32_t renderer, SceneRenderer& r) {
  const auto at = [&](const auto& field) { return FieldAddress(renderer, r, field); };
  render::GcRelocateMarkRefC(at(r.camera));
  GcRelocateField(r.camera_aux);
  render::GcMarkRenderObjectArray(at(r.collected_objects_a));
  render::GcMarkRenderObjectArray(at(r.collected_objects_b));
  types::GcRelocateEntries24(at(r.entries24));
  render::GcRelocateMarkRef(at(r.view_math));
  render::GcRelocateMarkRef(at(r.view_math_aux));
  RelocateThen(r.layer_mask_record, MarkBlockOnce);
  RelocateThen(*g_query_set, types::GcMarkSceneRecord);
  GcRelocateField(r.ambient);
  RelocateThen(r.pass_material, render::GcMarkObjectB);
  render::GcMarkRenderObjectArray(at(r.render_objects));
  for (const core::ShortArray& list : r.render_object_lists) render::GcMarkRenderObjectArray(at(list));
  for (render::ChannelLists& pair : r.channel_lists) {
    render::GcRelocatePtrArray(at(pair.owners));
    GcRelocateField(pair.queries.data);
  }
  for (const core::ShortArray& list : r.draw_lists) types::GcRelocateEntries24(at(list));
  for (const core::ShortArray& list : r.draw_lists_extra) types::GcRelocateEntries24(at(list));
  render::GcRelocateMarkPtrArray(at(r.ptr_array_objects_a));
  render::GcRelocateMarkPtrArray(at(r.ptr_array_objects_b));
  ArrayWalk(r.effect_objects, kWordSize, 0, render::GcMarkPartsObject);
  // The groups' parts lie inside the parts objects just visited, each part once: their words are
  // relocated as pointers into those objects only. A second visit would relocate the parts' own
  // fields twice.
  for (core::ShortArray& list : r.effect_lists) InteriorArrayRelocate(list);
  render::GcRelocatePtrArray(at(r.pointer_list_a));
  render::GcRelocatePtrArray(at(r.pointer_list_b));
  for (be<uint32_t>& buffer : r.quad_buffers) RelocateThen(buffer, MarkBlockOnce);
  RelocateThen(r.quad_index_buffer, MarkBlockOnce);
  ArrayWalk(r.map_rect_list, sizeof(render::PanelRectRecord), kMapRectObjectWord, render::GcMarkObjectB);
  for (be<uint32_t>& record : r.loaded_records) RelocateThen(record, render::GcMarkLoadedRecord);
  // Relocated by the offset into their records, not marked: a word that points inside a light
  // record would take the mark into the record's data. The lights' owner marks the records.
  for (be<uint32_t>& light : r.light_list) GcRelocateField(light, /*interior=*/1);
  RelocateThen(r.texture, render::GcMarkTexture);
  RelocateThen(r.own_render_object, render::GcMarkRenderObject);
  RelocateThen(r.query_set, types::GcMarkSceneRecord);
  render::GcMarkRenderObjectArray(at(r.render_objects_c));
  render::GcMarkRenderObjectArray(at(r.render_objects_d));
  render::GcRelocatePtrArray(at(r.projector_list));
  GcRelocateField(r.main_light);
  RelocateThen(r.large_target, render::GcMarkTexture);
  for (be<uint32_t>& target : r.small_targets) RelocateThen(target, render::GcMarkTexture);
}

// The fields that the render core, the tactical map and the scene passes keep in the record:
// relocated so that none is left pointing at a block's old place; their owners mark the blocks.
void RelocateFoldedFields(uint32_t renderer, SceneRenderer& r) {
  const auto at = [&](const auto& field) { return FieldAddress(renderer, r, field); };
  for (be<uint32_t>* field : {&r.sampler7_source, &r.unbind_records[0], &r.unbind_records[1], &r.default_binding,
                              &r.material_set, &r.map_panel, &r.map_camera.node, &r.lighting, &r.scene_word}) {
    GcRelocateField(*field);
  }
  for (const core::ShortArray* list : {&r.visible_objects, &r.ready_groups, &r.rejected_groups, &r.map_node_list,
                                       &r.map_marker_list}) {
    render::GcRelocatePtrArray(at(*list));
  }
  GcRelocateField(r.entry_list_a.data);
  GcRelocateField(r.entry_list_b.data);
  for (be<uint32_t>& slot : r.secondary_node_slots) GcRelocateField(slot);
}

}  // namespace

void SceneRendererMark(uint32_t renderer) {
  if (renderer < kGcPlainNumberLimit) return;
  // A renderer outside the game heap has no header to mark; its fields are walked all the same.
  if (core::HeapRegionsHold(renderer) && !core::GcVisitObject(renderer)) return;
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  MarkRecord(renderer, r);
  RelocateFoldedFields(renderer, r);
  render::GcRelocateMarkRefC(g_shared_camera.address());
}

void GcRelocateMarkPairRef(uint32_t field) {
  const uint32_t target = GcRelocateField(GuestRef<be<uint32_t>>(field));
  if (target < kGcPlainNumberLimit || !core::GcVisitObject(target)) return;
  render::GcRelocateMarkField(target);
  render::GcRelocateMarkField(target + kWordSize);
}

}  // namespace tarn::scene
