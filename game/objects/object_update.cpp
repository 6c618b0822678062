#include "game/core/guest_ref.h"
#include "game/math/aabb.h"
#include "game/math/matrix_point.h"
#include "game/math/matrix_rows.h"
#include "game/objects/game_object.h"
#include "game/objects/object_services.h"
#include "game/render/render_object.h"

namespace tarn::objects {

namespace {

using Bits = ObjectTypeBits;

math::Vec3f ObjectPosition(const GameObject& o) {
  const uint32_t record = o.transform;
  const uint32_t at = (o.type & Bits::kFullTransform) ? record + uint32_t(offsetof(math::Matrix44, m[3][0])) : record;
  return math::Load(core::GuestRef<math::Vec3>(at));
}

math::Vec3f Add(const math::Vec3f& a, const math::Vec3f& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// The local box moved to the position, scaled by the axis lengths when the state asks for it and
// the axes carry a scale.
void UpdateLocalBox(const GameObject& o, ObjectBounds& b) {
  const math::Vec3f p = ObjectPosition(o);
  math::Vec3f lo = math::Load(b.local.min);
  math::Vec3f hi = math::Load(b.local.max);
  if ((o.state & ObjectStateBits::kScaledBox) && (o.type & Bits::kFullTransform)) {
    const auto& m = core::GuestRef<math::Matrix44>(o.transform);
    if (math::MatrixRowsScaled(&m) != 0) {
      math::Vec3 lengths;
      math::Matrix44RowLengths(&m, &lengths);
      const math::Vec3f s = math::Load(lengths);
      lo = {lo.x * s.x, lo.y * s.y, lo.z * s.z};
      hi = {hi.x * s.x, hi.y * s.y, hi.z * s.z};
    }
  }
  math::Store(b.world.min, Add(lo, p));
  math::Store(b.world.max, Add(hi, p));
}

// The world box rebuilt from the position, for an object that nothing else gives a box.
void RebuildWorldBox(GameObject& o, ObjectBounds& b) {
  if ((o.type & Bits::kRenderObject) && o.render != 0 &&
      (core::GuestRef<render::RenderObject>(o.render).flags & render::RenderObjectFlags::kFrozen)) {
    return;
  }
  math::AabbSetEmpty(&b.world);
  // The boxes of meshes, loaded records and parts objects come with those subsystems.
  const bool meshed = (o.type & Bits::kRenderObject) && o.render != 0 &&
                      core::GuestRef<render::RenderObject>(o.render).mesh_set != 0;
  if (meshed || (o.type & Bits::kLoadedRecord)) return;
  if (o.type & (Bits::kPhysicsSide | Bits::kCarriedBit24 | Bits::kPartsObject)) return;
  const math::Vec3f p = ObjectPosition(o);
  const float h = kDefaultBoxHalfSize;
  math::Store(b.world.min, {p.x - h, p.y - h, p.z - h});
  math::Store(b.world.max, {p.x + h, p.y + h, p.z + h});
  o.box_written = o.box_written | kBoxWritten;
}

}  // namespace

void GameObjectUpdate(uint32_t object, float) {
  GameObject& o = core::GuestRef<GameObject>(object);
  if (!(o.type & Bits::kBoundsBits) || o.bounds == 0 || !(o.type & Bits::kPlaced) || o.transform == 0) return;
  ObjectBounds& b = core::GuestRef<ObjectBounds>(o.bounds);
  if (o.state & ObjectStateBits::kUpdateRequest) {
    RebuildWorldBox(o, b);
    return;
  }
  if (!(o.type & Bits::kLocalBox)) return;
  UpdateLocalBox(o, b);
  o.box_written = o.box_written | kBoxWritten;
}

}  // namespace tarn::objects
