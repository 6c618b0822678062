// Quads laid on physics-driven objects wait one frame for their clipping: the placement queues a
// request, and the per-frame pass clips each queued quad across the triangles that the kit finds
// near it in the physics shape's frame, then empties the queue.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::render {

// An element of the manager's clip requests.
struct MarkClipRequest {
  orvix::be<uint32_t> object;    // the GameObject that carries the mark
  orvix::be<uint32_t> node;      // the mark's node index
  orvix::be<uint32_t> triangle;  // the hit triangle: where the walks start
  uint8_t part;                  // index into the object's mesh-part list
  uint8_t slot;                  // physics shape slot, used when the node holds no handle
  uint8_t corner_mask;           // bit i: quad vertex i lies outside the hit triangle
  uint8_t unused;
};
static_assert(offsetof(MarkClipRequest, triangle) == 8 && offsetof(MarkClipRequest, corner_mask) == 14);
static_assert(sizeof(MarkClipRequest) == 16);

inline constexpr float kMarkFlatExtent = 0.01f;  // Kflat: a box thinner than this on an axis is widened
inline constexpr float kMarkBoxPad = 0.05f;      // Kpad: by this much on each side

// Serves every queued request in order and sets the queue's count to 0. Works on the global
// manager; the argument is not read.
void MarkClipQueueRun(uint32_t manager);

}  // namespace tarn::render
