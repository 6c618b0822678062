// The tweens of the element parts (the key values): each value of a part set to the eased blend
// of two parts of its class at a tween's position, through the framework's easing table.
#pragma once

#include <cstdint>

namespace tarn::ui {

// The part class operation that tweens (slot 2; 3 takes a key over, 4 applies a parent record).
inline constexpr uint32_t kPartSlotTween = 2;

// The root part's tween: the colour. The rectangle part's: the colour, then left, right, top and
// bottom eased as floats and truncated back to 16 bits. The image part's: those, then rotation,
// scales and offsets, then its four colours. count is not read.
void ElementPartTween(uint32_t part, uint32_t tween, uint32_t count);
void ElementPartRectTween(uint32_t part, uint32_t tween, uint32_t count);
void ElementPartImageTween(uint32_t part, uint32_t tween, uint32_t count);
// The origin part's: the colour, then origin x and y eased and truncated (saturating) to 16 bits.
void ElementPartOriginTween(uint32_t part, uint32_t tween, uint32_t count);
// Key take-over (slot 3): the root part's takes the key's colour; the rectangle part's that, then
// the rectangle's four fields. Every part class's take-over starts with the root's.
void ElementPartApplyKey(uint32_t part, uint32_t key);
void ElementPartRectApplyKey(uint32_t part, uint32_t key);
// The overlay (box) part's: colour and rectangle, then its value, its flag (eased as a number and
// truncated) and its second colour.
void ElementPartOverlayTween(uint32_t part, uint32_t tween, uint32_t count);

}  // namespace tarn::ui
