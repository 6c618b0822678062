// What the scene passes use of the scene render entry: the sort of their draw list by the
// objects' camera distances (the draw of one pass is scene::SceneObjectsPass).
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// Sorts list (a ShortArray of RenderObject pointers) ascending by the objects' squared view
// distances, stably; flag does not change the order.
void PrepareStreamTransforms(uint32_t list, uint32_t flag);
// The preparations of the fading object lists and, on the second query pool, of list 0: one zeroed
// work word per entry of the list (their per-entry stream routines are not built).
void PrepareStreamTransformsB(uint32_t list, uint32_t mode);
void PrepareStreamTransformsC(uint32_t list, uint32_t mode);
// The render states the manager's draws give back as they found them, in the order they are saved.
inline constexpr uint32_t kManagerSavedStates[] = {48, 60, 80, 96, 100, 312};
// Draws the meshes of the entry manager (scene::EntryManager) under g_renderer with camera in
// place of the renderer's own (put back after), inside saves of kManagerSavedStates: each mesh's
// key is built (ManagedMeshSetup) when its entry differs from the mesh drawn before, then the mesh
// is drawn (ManagedMeshDraw). Null meshes and meshes without entry are passed over, the walk
// stops at the array's storage, and nothing is drawn without renderer or device record (logged
// once). flag (1 from the objects pass) changes nothing here. Noted in the draw order log.
void ManagerEntriesDraw(uint32_t manager, uint32_t camera, uint32_t flag);

}  // namespace tarn::render
