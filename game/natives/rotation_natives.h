// The natives that turn the current object by an angle (radians) about one of its own axes or one
// of its parent frame's axes. Each gives the object a full transform first, turns its three axis
// rows in place (the position and the fourth column stay) and marks its linked record.
#pragma once

namespace tarn::natives {

// Local turns: M := R × M on the 3 × 3 block.
void NativeObjectRotateLocalX(float angle);
void NativeObjectRotateLocalY(float angle);
void NativeObjectRotateLocalZ(float angle);
// Parent turns: M := M × R.
void NativeObjectRotateParentX(float angle);
void NativeObjectRotateParentY(float angle);
void NativeObjectRotateParentZ(float angle);

}  // namespace tarn::natives
