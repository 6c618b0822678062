#include "game/natives/segment_natives.h"

#include "bridge/guest_function.h"
#include "game/math/matrix_inverse.h"
#include "game/math/matrix_point.h"
#include "game/math/object_transform.h"
#include "game/natives/current_object.h"

namespace tarn::natives {

namespace {

using Bits = objects::ObjectTypeBits;

// The entry at index of the object's segment table, or 0.
uint32_t SegmentEntryAt(uint32_t object, uint8_t index) {
  const uint32_t ext = Object(object).ext;
  if (ext == 0) return 0;
  const uint32_t table = core::GuestRef<objects::ObjectExtension>(ext).physics_side;
  if (table == 0) return 0;
  const SegmentTable& t = core::GuestRef<SegmentTable>(table);
  if (index >= t.count || t.entries == 0) return 0;
  return core::GuestRef<orvix::be<uint32_t>>(t.entries + 4 * uint32_t(index));
}

// The inverse of the object's transform: the general affine inverse of scaled rows, the rigid one
// of unit rows, and for a position-only object the inverse of its translation (its record holds no
// rows).
math::Matrix44 InverseTransform(uint32_t object) {
  const objects::GameObject& o = Object(object);
  math::Matrix44 m;
  math::Store(m, math::kIdentity);
  if (o.transform == 0) return m;
  if (!(o.type & Bits::kFullTransform)) {
    const math::Vec3f p = math::Load(VecAt(math::ObjectPositionPtr(object)));
    m.m[3][0] = -p.x;
    m.m[3][1] = -p.y;
    m.m[3][2] = -p.z;
    return m;
  }
  const math::Matrix44* transform = &core::GuestRef<math::Matrix44>(o.transform);
  if (math::MatrixRowsScaled(transform)) {
    math::Matrix44InverseAffine(&m, transform);
  } else {
    math::Matrix44InverseRigid(&m, transform);
  }
  return m;
}

}  // namespace

void NativeObjectSetSegment(uint32_t index, uint32_t a, uint32_t b, uint32_t local, float value) {
  const uint32_t object = CurrentObject();
  if (object == 0) return;
  const uint32_t entry = SegmentEntryAt(object, uint8_t(index));
  if (entry == 0) return;
  SegmentEntry& e = core::GuestRef<SegmentEntry>(entry);
  if (uint16_t(local) == 0) {
    const math::Matrix44 inverse = InverseTransform(object);
    math::Vec3 a_local, b_local;
    math::TransformPoint(&a_local, &inverse, &VecAt(a));
    math::TransformPoint(&b_local, &inverse, &VecAt(b));
    e.a = a_local;
    e.b = b_local;
  } else {
    e.a = VecAt(a);
    e.b = VecAt(b);
  }
  e.value = value;
}
TARN_GUEST_FUNCTION(NativeObjectSetSegment);

}  // namespace tarn::natives
