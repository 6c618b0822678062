/*
 * Turns the current object about one axis per native. Each call first makes sure the object has a
 * full transform, then rotates it through a math routine chosen at compile time, and finally marks
 * the linked record.
 */
#include "game/natives/rotation_natives.h"

#include <cstdint>

#include "bridge/guest_function.h"
#include "game/math/object_rotation.h"
#include "game/math/rotation.h"
#include "game/natives/current_object.h"
#include "game/objects/object_services.h"

namespace tarn::natives {

namespace {

// The current object with a full transform, or 0 when it has none (no current object, or no room
// for the matrix).
uint32_t CurrentWithFullTransform() {
  const uint32_t object = CurrentObject();
  if (object == 0) return 0;
  // Adds the bit to the existing type word, so the other type bits are kept.
  objects::GameObjectApplyTypeWord(object, Object(object).type | objects::ObjectTypeBits::kFullTransform);
  const objects::GameObject& o = Object(object);
  // Reads the object again after the call: both the bit and the matrix address must be there
  // before anyone rotates.
  return (o.type & objects::ObjectTypeBits::kFullTransform) && o.transform != 0 ? object : 0;
}

// For routines that take the matrix itself; RotateObject serves those that take the object's guest
// address.
template <void (*Rotate)(math::Matrix44*, float)>
void RotateMatrix(float angle) {
  const uint32_t object = CurrentWithFullTransform();
  if (object == 0) return;
  Rotate(&core::GuestRef<math::Matrix44>(Object(object).transform), angle);
  // Comes after the turn, and is skipped when nothing was turned.
  ObjectMarkLinkedRecord(object, 1);
}

template <void (*Rotate)(uint32_t, float)>
void RotateObject(float angle) {
  const uint32_t object = CurrentWithFullTransform();
  if (object == 0) return;
  Rotate(object, angle);
  ObjectMarkLinkedRecord(object, 1);
}

}  // namespace

// X uses the AxisB routine and Y the plain Axis one; the names give no hint, so keep the pairing.
void NativeObjectRotateLocalX(float angle) { RotateMatrix<math::Matrix44RotateAboutAxisB>(angle); }
TARN_GUEST_FUNCTION(NativeObjectRotateLocalX);
void NativeObjectRotateLocalY(float angle) { RotateMatrix<math::Matrix44RotateAboutAxis>(angle); }
TARN_GUEST_FUNCTION(NativeObjectRotateLocalY);
void NativeObjectRotateLocalZ(float angle) { RotateObject<math::ObjectRotateLocalZ>(angle); }
TARN_GUEST_FUNCTION(NativeObjectRotateLocalZ);
void NativeObjectRotateParentX(float angle) { RotateObject<math::ObjectRotateParentX>(angle); }
TARN_GUEST_FUNCTION(NativeObjectRotateParentX);
void NativeObjectRotateParentY(float angle) { RotateObject<math::ObjectRotateParentY>(angle); }
TARN_GUEST_FUNCTION(NativeObjectRotateParentY);
void NativeObjectRotateParentZ(float angle) { RotateObject<math::ObjectRotateParentZ>(angle); }
TARN_GUEST_FUNCTION(NativeObjectRotateParentZ);

}  // namespace tarn::natives
