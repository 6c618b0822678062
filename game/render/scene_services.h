// What the scene passes use of the scene render entry: the objects' camera distances and their
// sort, and the scene's draw of one pass.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// Stores the squared distance from point (a Vec3) to the scene object's bounds, 0 inside, as its
// distance key. A least form of the object lists' update: the size class derived from it is
// theirs; records the object.
void ObjectCameraDistanceUpdate(uint32_t object, uint32_t point);
// Sorts list (a ShortArray of SceneObject pointers) ascending by the objects' distance keys,
// stably; flag does not change the order.
void PrepareStreamTransforms(uint32_t list, uint32_t flag);

// Draws the scene's view for pass (a LoadedRecord; 0: the main pass). A least form that
// records its call.
void SceneDrawPass(uint32_t scene, uint32_t pass);

}  // namespace tarn::render
