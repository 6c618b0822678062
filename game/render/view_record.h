// The views of the world's view slots: their creation and teardown, their pixel rectangle, and the
// projection values derived from it.
#pragma once

#include <cstdint>

namespace tarn::render {

// The fractions a new view starts with: the sub-rectangle is the whole pixel area.
inline constexpr float kViewZeroFraction = 0.0f;
inline constexpr float kViewUnitFraction = 1.0f;

// The part of a view's pixel area that it covers: the offsets truncated, the extents rounded,
// each product kept to 16 bits; left and top are the area's origin plus the offset.
struct ViewPixelRect {
  uint32_t left;
  uint32_t top;
  uint16_t width;
  uint16_t height;
};

// A new view: a zeroed ViewRecord with the fractions {0, 0, 1, 1} and its own render record
// (one reference, following the record's own matrix, set to the identity). 0 when the heap has
// no room for either record; nothing is then kept.
uint32_t ViewCreate();
// Recomputes the projection values kept in the view from its rectangle: the aspect of its pixel
// sub-rectangle. A sub-rectangle without area keeps the aspect it had.
void ViewUpdateParams(uint32_t view);
// Drops the view's reference to its render record (freed at the last one) and frees the view.
void ViewDelete(uint32_t view);
ViewPixelRect ComputeViewRect(uint32_t view);

}  // namespace tarn::render
