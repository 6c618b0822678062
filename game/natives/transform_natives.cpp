#include "game/natives/transform_natives.h"

#include "bridge/guest_function.h"
#include "game/math/object_rotation.h"
#include "game/math/object_transform.h"
#include "game/natives/current_object.h"
#include "game/objects/object_services.h"

namespace tarn::natives {

namespace {

using objects::ObjectStateBits;
using Bits = objects::ObjectTypeBits;

bool HasFullTransform(uint32_t object) {
  return (Object(object).type & Bits::kFullTransform) && Object(object).transform != 0;
}
bool IsPlaced(uint32_t object) { return (Object(object).type & Bits::kPlaced) && Object(object).transform != 0; }

}  // namespace

void NativeObjectCopyTransformFrom(uint32_t source) {
  const uint32_t object = CurrentObject();
  if (object == 0 || source == 0) return;
  if (HasFullTransform(source)) {
    if (HasFullTransform(object)) {
      core::GuestRef<math::Matrix44>(Object(object).transform) = core::GuestRef<math::Matrix44>(Object(source).transform);
    } else if (IsPlaced(object)) {
      math::ObjectSetPosition(object, math::ObjectPositionPtr(source));
    }
  } else if (IsPlaced(source) && IsPlaced(object)) {
    math::ObjectSetPosition(object, math::ObjectPositionPtr(source));
  }
  ObjectMarkLinkedRecord(object, 1);
}
TARN_GUEST_FUNCTION(NativeObjectCopyTransformFrom);

void NativeObjectUpdateNow() {
  const uint32_t object = CurrentObject();
  if (object == 0 || !(Object(object).type & Bits::kBoundsBox)) return;
  const bool held = (Object(object).state & ObjectStateBits::kUpdateRequest) && !(Object(object).type & Bits::kLocalBox);
  if (!held) objects::SetObjectFlags(object, Object(object).state | ObjectStateBits::kUpdateRequest);
  math::ObjectUpdateIfMarked(object);
  if (!held) objects::SetObjectFlags(object, Object(object).state & ~ObjectStateBits::kUpdateRequest);
}
TARN_GUEST_FUNCTION(NativeObjectUpdateNow);

void NativeObjectGetMatrix(uint32_t out) {
  const uint32_t object = CurrentObject();
  if (object == 0) return;
  math::Matrix44& m = core::GuestRef<math::Matrix44>(out);
  if (HasFullTransform(object)) {
    m = core::GuestRef<math::Matrix44>(Object(object).transform);
    return;
  }
  // The position-only record holds no rows.
  math::Store(m, math::kIdentity);
  if (Object(object).transform != 0) {
    const math::Vec3& p = VecAt(math::ObjectPositionPtr(object));
    m.m[3][0] = p.x;
    m.m[3][1] = p.y;
    m.m[3][2] = p.z;
  }
}
TARN_GUEST_FUNCTION(NativeObjectGetMatrix);

void NativeObjectSetMatrix(uint32_t matrix) {
  const uint32_t object = CurrentObject();
  if (object == 0) return;
  if (Object(object).type & Bits::kChildList) math::ObjectMoveChildren(object, matrix);
  if (HasFullTransform(object)) {
    core::GuestRef<math::Matrix44>(Object(object).transform) = core::GuestRef<math::Matrix44>(matrix);
  }
  ObjectMarkLinkedRecord(object, 1);
  ObjectRefreshIfUnmarked(object);
}
TARN_GUEST_FUNCTION(NativeObjectSetMatrix);

}  // namespace tarn::natives
