/*
 * Sorts a draw list by view distance, zero-fills the shared work array for other lists, and draws
 * an entry manager's meshes. Both fills write the one g_shared_work_array, so a later call
 * replaces the words of an earlier one. The manager draw swaps the renderer's camera and saves
 * render states around its loop, and undoes both before it returns.
 */
#include "game/render/scene_services.h"

#include <algorithm>
#include <bit>
#include <iterator>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/radix_sort.h"
#include "game/core/short_array.h"
#include "game/core/step_order_log.h"
#include "game/render/device_record.h"
#include "game/render/render_object.h"
#include "game/render/renderer.h"
#include "game/render/resources/engine_container.h"
#include "game/render/saved_render_states.h"
#include "game/scene/draw_key.h"
#include "game/scene/managed_mesh_draw.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/thread_local_storage.h"
#include "orvix/log.h"

namespace tarn::render {

// The bits of the entry's squared view distance: non-negative floats order like their bits.
uint32_t EntryDistanceKey(uint32_t element) {
  // element is the address of an array slot, not of an object, hence the two dereferences. A
  // squared distance of 1.0 gives the key 0x3F800000 and 4.0 gives 0x40800000, so the nearer
  // object sorts first.
  const RenderObject& o = core::GuestRef<RenderObject>(core::GuestRef<orvix::be<uint32_t>>(element));
  return std::bit_cast<uint32_t>(float(o.view_distance_squared));
}
TARN_GUEST_FUNCTION(EntryDistanceKey);

void PrepareStreamTransforms(uint32_t list, uint32_t) {
  const core::ShortArray& a = core::GuestRef<core::ShortArray>(list);
  if (a.data == 0 || a.count < 2) return;
  core::ArraySortCopy(a.data, sizeof(uint32_t), a.count, TARN_GUEST_ADDRESS(EntryDistanceKey));
}

namespace {

// One zeroed word per entry of list in the shared work array. The per-entry stream routines that
// fill it are not known yet, so the words stay 0.
void WorkArrayZeroFill(uint32_t list) {
  const uint16_t count = core::GuestRef<core::ShortArray>(list).count;
  const uint32_t work = g_shared_work_array.address();
  // The count is raised only once there is room; on failure the function returns without touching
  // count or words.
  if (!core::ShortArrayGrow(work, count, sizeof(uint32_t))) {
    ORVIX_LOG_ERROR(core::CoreLog(), "PrepareStreamTransforms: no room for {} work words", count);
    return;
  }
  core::ShortArray& w = *g_shared_work_array;
  w.count = count;
  if (count != 0) orvix::console::GuestMemset(w.data, 0, uint32_t(count) * sizeof(uint32_t));
}

}  // namespace

void PrepareStreamTransformsB(uint32_t list, uint32_t /*mode*/) {
  WorkArrayZeroFill(list);
}

void PrepareStreamTransformsC(uint32_t list, uint32_t /*mode*/) { WorkArrayZeroFill(list); }

void ManagerEntriesDraw(uint32_t manager, uint32_t camera, uint32_t flag) {
  core::StepOrderLogAppend("ManagerEntriesDraw", manager, camera, flag);
  if (manager == 0) return;
  const uint32_t renderer = *g_renderer;
  const uint32_t record = *g_device_record_pointer;
  if (renderer == 0 || record == 0) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "ManagerEntriesDraw: no renderer or device record");
    return;
  }
  const core::ShortArray& meshes = core::GuestRef<scene::EntryManager>(manager).meshes;
  // A count beyond the storage is cut: count 10 with capacity 8 walks 8 meshes.
  const uint32_t count = meshes.data != 0 ? std::min<uint32_t>(meshes.count, meshes.capacity) : 0u;
  if (count == 0) return;

  SceneRenderer& r = core::GuestRef<SceneRenderer>(renderer);
  // The swap comes after the last early return, so no exit leaves the other camera in the
  // renderer.
  const uint32_t own_camera = r.camera;
  r.camera = camera;
  SavedRenderStates saved(record);
  for (uint32_t s : kManagerSavedStates) saved.Push(s);
  bridge::GuestStackFrame frame;
  const uint32_t key = frame.Local<scene::DrawKey>().address();
  uint32_t last_entry = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t mesh = core::GuestRef<orvix::be<uint32_t>>(meshes.data + 4 * i);
    if (mesh == 0) continue;
    const uint32_t entry = core::GuestRef<scene::ManagedMesh>(mesh).entry;
    if (entry == 0) continue;
    // Entries are non-zero here and last_entry starts at 0, so the first mesh drawn gets its key
    // built. Entries A, A, B, A build it for the first, third and fourth mesh; the second reuses
    // the key left in the frame.
    if (entry != last_entry) scene::ManagedMeshSetup(renderer, mesh, key);
    last_entry = entry;
    scene::ManagedMeshDraw(renderer, mesh, key);
  }
  // The states come back in the reverse of the order they were pushed, 312 first and 48 last.
  for (auto s = std::rbegin(kManagerSavedStates); s != std::rend(kManagerSavedStates); ++s) saved.Pop(*s);
  r.camera = own_camera;
}


}  // namespace tarn::render
