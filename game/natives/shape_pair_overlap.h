// Whether a shape of one game object and a shape of another overlap in world space: each is put
// in the world as a sphere, an axis-aligned box or a capsule (through its node's matrix when it
// follows a node, then its owner's frame) and the pair goes to the overlap test of its two kinds.
// Other kinds never overlap.
#pragma once

#include <cstdint>

#include "game/math/types.h"

namespace tarn::natives {

// The frame an object's shapes sit in: its transform when it holds a matrix, its position alone
// when it holds only a position, the identity when it has neither.
math::Matrix44 ObjectShapeFrame(uint32_t object);

// a is a shape (ShapeEntry) of owner_a, the asking object; b one of owner_b, the candidate.
bool ShapePairOverlap(uint32_t a, uint32_t owner_a, uint32_t b, uint32_t owner_b);

}  // namespace tarn::natives
