// Copies of a game object together with the objects in the fixed slots of its child table.
#pragma once

#include <cstdint>

namespace tarn::physics {

// A copy of the object, its state marked created (0x0004), and of each object in the fixed slots
// of its child table, up to the smaller of the two tables' fixed counts: each child copy holds one
// reference, held by the copy's table in the child's place (an object the table held there is
// released), and a matrix-form child copy takes its source child's matrix. With a position
// (three floats) the copy is placed there and every child copy is moved by the same offset, each
// saving its placement as its home where it keeps one. A child the heap has no room for is left
// out; 0 when the heap has no room for the copy itself.
uint32_t GameObjectCloneTree(uint32_t object, uint32_t position);

}  // namespace tarn::physics
