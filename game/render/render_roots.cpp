#include "game/render/render_roots.h"

#include "game/render/lights/loaded_record.h"

#include "game/core/core_roots.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_address_space.h"
#include "game/core/heap_block.h"
#include "game/core/heap_collector.h"
#include "game/core/movie_threads.h"
#include "game/core/shape_manager.h"
#include "game/render/interface_startup.h"
#include "game/core/short_array.h"
#include "game/render/cache/container_shutdown.h"
#include "game/render/cell_draw_manager.h"
#include "game/render/device_collector.h"
#include "game/render/device_record.h"
#include "game/render/effects/effect_pool.h"
#include "game/render/engine_services.h"
#include "game/render/frame_hooks.h"
#include "game/render/material_set.h"
#include "game/render/mesh_set.h"
#include "game/render/movie_list_nodes.h"
#include "game/render/particle_rings.h"
#include "game/render/render_engine.h"
#include "game/render/render_layer_table.h"
#include "game/render/render_utilities.h"
#include "game/render/text_mesh_state.h"
#include "game/render/render_texture.h"
#include "game/render/renderer.h"
#include "game/render/resources/engine_container.h"
#include "game/render/view_record.h"
#include "game/scene/scene_renderer_marks.h"
#include "game/scene/scene_renderer_services.h"
#include "game/scene/trails/trail_gc.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_render_mesh_set{"render.render_mesh_set"};

namespace {

using core::GuestRef;

// Relocates the root and runs its mark step on the result; a value below 8192 is a number, and a
// record outside the game heap is not the collector's to mark.
template <typename Mark>
void RelocateRoot(orvix::be<uint32_t>& root, Mark mark) {
  if (root < core::kGcPlainNumberLimit) return;
  const uint32_t value = core::GcRelocateField(root);
  if (core::HeapRegionsHold(value)) mark(value);
}

void RelocateOnly(orvix::be<uint32_t>& field) { core::GcRelocateField(field); }

// The array's data pointer, then each of its count elements in place (the data read again after
// each update).
void RelocatePointerArray(core::ShortArray& array) {
  RelocateOnly(array.data);
  for (uint32_t i = 0; i < array.count; ++i) {
    if (array.data == 0u) return;
    RelocateOnly(GuestRef<orvix::be<uint32_t>>(array.data + 4 * i));
  }
}

}  // namespace

void RenderRootsRelocate() {
  // The renderer's fields are roots wherever the renderer lives.
  if (*g_renderer >= core::kGcPlainNumberLimit) scene::SceneRendererMark(core::GcRelocateField(*g_renderer));
  // The layer table lives in the console heap: never moved nor marked, but what it holds is the
  // game heap's.
  GcMarkRenderLayerTable(*g_layer_table);
  RelocateRoot(*g_device_record_pointer, [](uint32_t record) {
    const uint32_t header = GuestRef<core::HeapBlock>(core::BlockOfPayload(record)).header_word();
    if ((header & core::HeapBlockHeader::kMark) == 0) GcMarkDeviceRecord(record);
  });
  RelocatePointerArray(*g_shared_work_array);
}

void GcRelocateRoots() {
  RelocateRoot(*g_render_mesh_set, GcMarkMeshSet);
  RenderRootsRelocate();
  RelocateRoot(*g_shared_resource_record, GcMarkSharedResourceRecord);
  if (const uint32_t queue = *core::g_movie_context; queue != 0) {
    core::MovieThreadContext& q = GuestRef<core::MovieThreadContext>(queue);
    RelocateRoot(q.slots, MovieNodeCollectorVisit);
    RelocateRoot(q.commands, core::GcMarkLockedList);
  }
  GcMarkResourceGlobalsA();
  scene::GcMarkMeshGlobals();
  RelocateRoot(*core::g_shape_manager_instance, core::GcMarkChainManager);
  GcRelocateSlotTables();
  GcRelocateRenderGlobals();
  GcRelocateParticleRings();
  GcRelocateInterfaceRoots();
  GcRelocateRenderRoots();
  GcMarkResourceGlobalsB();
  RelocateRoot(*g_engine, cache::EngineObjectGcRelocate);
  RelocateRoot(*g_text_mesh_state, GcMarkTextMeshState);
  RelocateRoot(*g_effect_pool, GcMarkEffectRecordPool);
  scene::GcMarkEffectRoots();
  RelocateRoot(*g_render_list_manager, GcMarkRenderListManager);
  RelocateRoot(*g_cell_draw_manager, GcRelocateCellDrawManager);
}

void GcMarkEngineRoot(uint32_t view) {
  if (view < core::kGcPlainNumberLimit || !core::GcVisitObject(view)) return;
  ViewRecord& v = GuestRef<ViewRecord>(view);
  const uint32_t resource = core::GcRelocateField(v.gpu_resource);
  if (resource >= core::kGcPlainNumberLimit) GcMarkRenderTexture(resource);
  for (ViewPassEntry& pass : v.passes) RelocateRoot(pass.material_set, GcMarkObjectB);
  GcRelocateMarkRefC(view + uint32_t(offsetof(ViewRecord, render_record)));
  // The render record's camera pointer may point into the record itself.
  if (const uint32_t record = v.render_record; record >= core::kGcPlainNumberLimit) {
    core::GcRelocateField(GuestRef<ViewRenderRecord>(record).inverse_target, /*interior=*/1);
  }
  // A panel's view and node may be the view itself and its render record's matrix.
  core::GcRelocateField(v.panel_view);
  core::GcRelocateField(v.node, /*interior=*/1);
  RelocatePointerArray(v.pointers);
  GcMarkRenderObjectArray(view + uint32_t(offsetof(ViewRecord, render_objects)));
  RelocateOnly(v.entries.data);
  for (uint32_t i = 0; i < v.entries.count && v.entries.data != 0u; ++i) {
    constexpr uint32_t kEntryWords = 6;  // the entry's sixth word is the pointer
    RelocateOnly(GuestRef<orvix::be<uint32_t>>(v.entries.data + (i * kEntryWords + 5) * 4));
  }
  RelocateOnly(v.further_pointer);
}

}  // namespace tarn::render
