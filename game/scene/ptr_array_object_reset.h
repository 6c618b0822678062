// Emptying a scene list object: its elements' render objects forget the list, and its pointer array
// gives its storage back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::scene {

// An element of a scene list: its word +20 is the render object it stands for.
struct SceneListElement {
  uint8_t head[20];
  orvix::be<uint32_t> render_object;
};
static_assert(offsetof(SceneListElement, render_object) == 20);

// list_object is a ShortArray of element addresses. Every element's render object gets list object
// 0; the storage is freed and the array left empty (no storage, capacity and count 0), so that a
// later growth or reset does not reach the freed block.
void PtrArrayObjectReset(uint32_t list_object);
// The collector's visit of a scene list object, once: its storage and the element addresses in it
// are relocated (a least form until the scene lists are built: it records its call).
void GcMarkPtrArrayObject(uint32_t list_object);

}  // namespace tarn::scene
