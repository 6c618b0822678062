// The natives that ask about the current object's shapes (the ShapeList of its extension): their
// count, kind, id words, sizes and centres, and the first of them that holds a point. An index is
// a slot of the list; a slot past the count, an empty slot, or an object without a list gives the
// neutral result (0, 255 or kZero). Script vectors are checked before they are touched: an output
// that cannot be written is left alone, a point that cannot be read finds no shape.
#pragma once

#include <cstdint>

#include "game/math/shapes.h"
#include "game/math/types.h"

namespace tarn::natives {

inline constexpr uint8_t kNoShape = 0xFF;

uint8_t NativeGetShapeCount();
uint32_t NativeIsShapeIndexValid(uint8_t index);
uint8_t NativeGetShapeKind(uint8_t index);
// Id word slot of the shape; slots past the last one read the last one.
uint16_t NativeGetShapeWord(uint8_t index, uint8_t slot);
// The lowest slot whose shape has the id byte, kNoShape when none.
uint8_t NativeFindShapeById(uint8_t id);
// Spheres and capsules that answer size queries; kZero for every other shape.
float NativeGetShapeRadius(uint8_t index);
// A capsule's axis length (end to end), kZero for every other shape.
float NativeGetShapeLength(uint8_t index);
// The shape's centre in the object's frame, moved by its node's matrix when it follows a node;
// kZero in all three without a shape.
void NativeGetShapeCentre(uint32_t out, uint8_t index);
// The lowest slot at or after first whose shape takes point queries and holds the point (taken
// into the object's frame); kNoShape when none does.
uint8_t NativeFindShapeAtPoint(uint32_t point, uint8_t first);

// 1 when p lies strictly inside box (low corner, then high corner) on all three axes; a NaN
// coordinate is outside.
uint32_t PointInBoxStrict(const math::Vec3* p, const math::Aabb* box);
// 1 when p lies strictly inside the oriented box: within its half extents once carried into the
// box's own frame by the inverse of its placement.
uint32_t PointInOrientedBox(const math::Vec3* p, const math::OrientedBoxShape* box);

}  // namespace tarn::natives
