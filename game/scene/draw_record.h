// A record of the scene renderer's draw lists: one part of a render object's mesh set to draw, as
// far as code outside the draw-list rendering reads it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::scene {

struct DrawRecord {
  orvix::be<uint32_t> entry;  // RenderObject
  uint8_t node;
  uint8_t part;  // MeshPart of the entry's mesh set
  uint8_t element;
  uint8_t blend_set;
  uint8_t rest[16];
};
static_assert(offsetof(DrawRecord, node) == 4 && offsetof(DrawRecord, part) == 5);
static_assert(sizeof(DrawRecord) == 24);

}  // namespace tarn::scene
