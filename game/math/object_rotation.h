// Turning an object's axes by an angle, and carrying its child objects along when it is about to
// take a new transform. The rotations change only the three axis rows of a full transform (type bit
// 0x2): the position and the fourth column stay.
#pragma once

#include <cstdint>

namespace tarn::math {

// Rows 0 and 1 turned about the object's own Z axis (row 2): the block B becomes R·B.
void ObjectRotateLocalZ(uint32_t object, float angle);
// Every axis row turned about the parent frame's X, Y or Z axis: B becomes B·R.
void ObjectRotateParentX(uint32_t object, float angle);
void ObjectRotateParentY(uint32_t object, float angle);
void ObjectRotateParentZ(uint32_t object, float angle);

// Moves every child object by the motion D from the object's present transform T to m (T × D = m),
// places the children that are not yet placed and updates each. Called before the caller stores m:
// the object's own transform is not changed. A position-only object's present transform is the
// identity rotation at its position; a null child address is passed over.
void ObjectMoveChildren(uint32_t object, uint32_t m);

}  // namespace tarn::math
