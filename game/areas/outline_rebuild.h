// The outline of an area rebuilt from corner objects: each outline object lists corner entries
// whose objects' positions, in list order, form one closed contour. The first outline object gives
// the outer contour; a later one is kept only when its corners lie inside the outer contour and its
// edges cross no contour kept before it; one left out gives an empty contour, so that contour i is
// always that of outline object i.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/short_array.h"
#include "orvix/memory/byte_order.h"

namespace tarn::areas {

struct OutlineObject {
  orvix::be<uint32_t> word0;  // its low byte is the contour byte
  orvix::be<uint32_t> word4;
  core::ShortArray corners;   // CornerEntry addresses
  orvix::be<uint32_t> pairs;  // the pair list that CornerEntry::pair indexes
};
static_assert(offsetof(OutlineObject, corners) == 8 && offsetof(OutlineObject, pairs) == 16);
static_assert(sizeof(OutlineObject) == 20);

inline constexpr uint16_t kNoPair = 0xFFFF;

struct CornerEntry {
  orvix::be<uint16_t> pair;  // index into the outline object's pair list, kNoPair for none
  orvix::be<uint16_t> word2;
  orvix::be<uint16_t> tag;
  orvix::be<uint16_t> word6;
  orvix::be<uint32_t> object;  // the corner GameObject
};
static_assert(offsetof(CornerEntry, tag) == 4 && offsetof(CornerEntry, object) == 8);
static_assert(sizeof(CornerEntry) == 12);

// The gate of the rebuild on the object's link flag byte: kLinked and kOwnArea set, kSharedArea
// clear (objects::RecordFlagBits).
inline constexpr uint8_t kRebuildGateMask = 0x07;
inline constexpr uint8_t kRebuildGateValue = 0x03;

// Releases the record's arrays; when the object (0: none) passes the gate on its flag byte
// (objects::OwnerLinkHead::link_flags), rebuilds them from the outline objects (an AreaVector of OutlineObject addresses): the vertices and polygon sizes of the kept
// contours, the identity index list, the vertex rays (extra passed on as their owner), the polygon
// circles and the height range around the corners' heights.
void TableRecordRebuildOutline(uint32_t record, uint32_t object, uint32_t outline_objects, uint32_t extra);

}  // namespace tarn::areas
