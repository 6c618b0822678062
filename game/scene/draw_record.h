// A record of the scene renderer's draw lists: one element of a part of a scene entry's mesh set,
// queued to be drawn later by the draw-list rendering. The marked-element list holds records of
// the same layout whose last word is the element's render object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::scene {

struct DrawRecord {
  orvix::be<uint32_t> entry;  // SceneEntry (RenderObject)
  uint8_t node;
  uint8_t part;  // MeshPart of the entry's mesh set
  uint8_t element;
  uint8_t blend_set;  // kNoBlendSet for none
  orvix::be<uint32_t> first_index;
  orvix::be<float> object_param;  // the renderer's object_param at the append
  orvix::be<uint16_t> primitive_count;
  uint8_t padding18[2];
  orvix::be<float> opacity;  // the node's opacity, compared with the draw lists' threshold
};
static_assert(offsetof(DrawRecord, node) == 4 && offsetof(DrawRecord, part) == 5);
static_assert(offsetof(DrawRecord, element) == 6 && offsetof(DrawRecord, blend_set) == 7);
static_assert(offsetof(DrawRecord, first_index) == 8 && offsetof(DrawRecord, object_param) == 12);
static_assert(offsetof(DrawRecord, primitive_count) == 16 && offsetof(DrawRecord, opacity) == 20);
static_assert(sizeof(DrawRecord) == 24);

// A record of the marked-element list.
struct MarkedRecord {
  orvix::be<uint32_t> entry;
  uint8_t node;
  uint8_t part;
  uint8_t element;
  uint8_t blend_set;
  orvix::be<uint32_t> first_index;
  orvix::be<float> object_param;
  orvix::be<uint16_t> primitive_count;
  uint8_t padding18[2];
  orvix::be<uint32_t> render_object;  // MaterialSet of the element
};
static_assert(offsetof(MarkedRecord, first_index) == offsetof(DrawRecord, first_index));
static_assert(offsetof(MarkedRecord, primitive_count) == offsetof(DrawRecord, primitive_count));
static_assert(offsetof(MarkedRecord, render_object) == offsetof(DrawRecord, opacity));
static_assert(sizeof(MarkedRecord) == sizeof(DrawRecord));

}  // namespace tarn::scene
