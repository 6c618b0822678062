/*
 * Sets the current object's scale and reads it back as the lengths of its transform rows. The
 * uniform setter compares with the present scale first and may do nothing, while the other setters
 * pass their values straight on through SetScale.
 */
#include "game/natives/object_scale_natives.h"

#include <bit>
#include <cmath>

#include "bridge/guest_function.h"
#include "game/math/types.h"
#include "game/natives/current_object.h"
#include "game/natives/scale_level_natives.h"
#include "game/objects/game_object.h"
#include "game/objects/object_placement.h"
#include "game/objects/object_services.h"

namespace tarn::natives {

namespace {

using Bits = objects::ObjectTypeBits;

void SetScale(float x, float y, float z) {
  const uint32_t object = CurrentObject();
  if (object != 0) objects::GameObjectSetScale(object, x, y, z);
}

float RowLength(uint32_t row) {
  const uint32_t object = CurrentObject();
  if (object == 0) return 0.0f;
  const objects::GameObject& o = Object(object);
  // The pointer is followed only when the type bit is set and the address is not 0; other objects
  // count as unscaled.
  if (!(o.type & Bits::kFullTransform) || o.transform == 0) return kOne;
  const math::Vec3f r = math::LoadRow3(core::GuestRef<math::Matrix44>(o.transform), int(row));
  return FusedLength(r.x, r.y, r.z);
}

}  // namespace

void NativeObjectSetUniformScale(float s) {
  const uint32_t object = CurrentObject();
  if (object == 0) return;
  // The absolute value clears the sign bit, and for such floats the bit patterns sort in the same
  // order as the numbers, which the comparison below relies on.
  const float d = std::fabs(NativeObjectGetMaxScale() - s);
  // By bit pattern: a NaN difference lies above every tolerance.
  if (std::bit_cast<uint32_t>(d) <= std::bit_cast<uint32_t>(kVectorTolerance)) return;
  // The type bit goes on before the scale is set, as RowLength reads the rows only of objects that
  // carry it.
  objects::GameObjectApplyTypeWord(object, Object(object).type | Bits::kFullTransform);
  objects::GameObjectSetScale(object, s, s, s);
}
TARN_GUEST_FUNCTION(NativeObjectSetUniformScale);

// The other axes are given kOne, not their present scale; to scale several axes at once, use
// NativeObjectSetScale.
void NativeObjectSetScaleX(float x) { SetScale(x, kOne, kOne); }
TARN_GUEST_FUNCTION(NativeObjectSetScaleX);
void NativeObjectSetScaleY(float y) { SetScale(kOne, y, kOne); }
TARN_GUEST_FUNCTION(NativeObjectSetScaleY);
void NativeObjectSetScaleZ(float z) { SetScale(kOne, kOne, z); }
TARN_GUEST_FUNCTION(NativeObjectSetScaleZ);
void NativeObjectSetScale(float x, float y, float z) { SetScale(x, y, z); }
TARN_GUEST_FUNCTION(NativeObjectSetScale);

float NativeObjectGetScaleX() { return RowLength(0); }
TARN_GUEST_FUNCTION(NativeObjectGetScaleX);
float NativeObjectGetScaleY() { return RowLength(1); }
TARN_GUEST_FUNCTION(NativeObjectGetScaleY);
float NativeObjectGetScaleZ() { return RowLength(2); }
TARN_GUEST_FUNCTION(NativeObjectGetScaleZ);

}  // namespace tarn::natives
