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
// The preparations of the fading object lists and, on the second query pool, of list 0. Least
// forms: their calls are recorded.
void PrepareStreamTransformsB(uint32_t list, uint32_t mode);
void PrepareStreamTransformsC(uint32_t list, uint32_t mode);
// Draws the entry manager's meshes with the camera. A least form: the call is recorded.
void ManagerEntriesDraw(uint32_t manager, uint32_t camera, uint32_t flag);

}  // namespace tarn::render
