// The outline of an area rebuilt from corner objects: each outline object lists corner entries
// whose objects' positions, in list order, form one closed contour. The first outline object gives
// the outer contour; a later one is kept only when its corners lie inside the outer contour and its
// edges cross no contour kept before it. One left out has no contour, so the contours that follow
// it are no longer numbered as their objects: each outline object keeps the number of its contour
// (CountedRecord40::outline_contour), the area notes the renumbering (contours_renumbered), and the
// outline's readers go through the map below. An outline never rebuilt (as loaded) numbers its
// contours as its link tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/short_array.h"
#include "orvix/memory/byte_order.h"

namespace tarn::areas {

// A corner entry without a pair (objects::CountedRecord40Entry::entry_word).
inline constexpr uint16_t kNoPair = 0xFFFF;

// The gate of the rebuild on the object's link flag byte: kLinked and kOwnArea set, kSharedArea
// clear (objects::RecordFlagBits).
inline constexpr uint8_t kRebuildGateMask = 0x07;
inline constexpr uint8_t kRebuildGateValue = 0x03;

// Releases the record's arrays; when the object (0: none) passes the gate on its flag byte
// (objects::OwnerLinkHead::link_flags), rebuilds them from the outline objects (an AreaVector of LinkTable addresses): the vertices and polygon sizes of the kept
// contours, the identity index list, the vertex rays (extra passed on as their owner), the polygon
// circles and the height range around the corners' heights.
void TableRecordRebuildOutline(uint32_t record, uint32_t object, uint32_t outline_objects, uint32_t extra);

inline constexpr uint16_t kNoContour = 0xFFFF;
// The number of the area's own contours, those before any occupant's.
uint32_t OwnContourCount(uint32_t area);
// The own contour that the corners of the area's link table j make, kNoContour when the last
// rebuild left that table out.
uint32_t ContourOfLinkTable(uint32_t area, uint32_t j);
// The outline object (one of the area's link tables) whose corners make own contour c, 0 when
// none does.
uint32_t OutlineObjectOfContour(uint32_t area, uint32_t contour);

}  // namespace tarn::areas
