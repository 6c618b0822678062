// The element parts (the key values) and their class operations: assignment from another part of
// the class, the move by an enclosing offset record, and the interpolation that sets each value to
// the eased blend of a tween's start and end parts through the framework's easing table.
#pragma once

#include <cstdint>

namespace tarn::ui {

// The part class operation that interpolates (slot 2; 3 assigns, 4 moves by an offset record).
inline constexpr uint32_t kPartSlotTween = 2;

// Interpolation. The root's step: the colour, the eased blend of the start and end colours. The
// rectangle part's: the colour, then left, right, top and bottom eased as floats and truncated
// (saturating) back to 16 bits. The kind-5 (image) part's: those, then rotation, scales and
// offsets, then its four colours. count is not read.
void ElementPartInterpolateColor(uint32_t part, uint32_t tween);
void ElementPartRectInterpolate(uint32_t part, uint32_t tween, uint32_t count);
void ElementPartImageTween(uint32_t part, uint32_t tween, uint32_t count);
// The text style's: the rectangle part's, then the shadow colour's three low bytes (its top byte is
// the new main colour's), the shadow offsets, the font size, the vertical alignment, the vertical
// offset and the two spacings.
void ElementTextStyleInterpolate(uint32_t part, uint32_t tween, uint32_t count);
// The offset part's: the colour, then x and y eased and truncated (saturating) to 16 bits.
void ElementPartOriginTween(uint32_t part, uint32_t tween, uint32_t count);
// The overlay (box) part's: colour and rectangle, then its value, its flag (eased as a number and
// truncated) and its second colour.
void ElementPartOverlayTween(uint32_t part, uint32_t tween, uint32_t count);

// Assignment (slot 3; the class table is never copied). The root's copies the colour; every
// class's starts with its base's. The offset part's adds x and y, the rectangle part's the
// rectangle, the kind-5 part's the five floats and four colours, the text style's its own fields.
void ElementPartAssign(uint32_t part, uint32_t other);
void ElementPartOffsetAssign(uint32_t part, uint32_t other);
void ElementPartRectAssign(uint32_t part, uint32_t other);
void ElementPartKind5Assign(uint32_t part, uint32_t other);
void ElementTextStyleAssign(uint32_t part, uint32_t other);

// Move by an offset record (slot 4; an offset part or a record of the drawing state): the offset
// part's x and y, or the rectangle's edges, move by the record's x and y in 16-bit arithmetic.
void ElementPartOffsetMoveBy(uint32_t part, uint32_t record);
void ElementPartRectMoveBy(uint32_t part, uint32_t record);

}  // namespace tarn::ui
