#include <algorithm>
#include <atomic>
#include <cmath>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/aabb.h"
#include "game/math/matrix_point.h"
#include "game/math/matrix_rows.h"
#include "game/math/object_transform.h"
#include "game/objects/game_object.h"
#include "game/objects/object_services.h"
#include "game/physics/physics_side_update.h"
#include "game/physics/shape_list.h"
#include "game/render/effects/parts_object.h"
#include "game/render/lights/light_frame.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/object_bounds.h"
#include "game/render/render_object.h"

namespace tarn::objects {

namespace {

using Bits = ObjectTypeBits;

// The parts that stand in for a box of their own: without a render object or a loaded record, an
// object with one of these is left with the empty box.
constexpr uint32_t kSelfBoxedBits = Bits::kPhysicsSide | Bits::kCarriedBit24 | Bits::kPartsObject;

uint32_t PositionAddress(const GameObject& o) {
  return (o.type & Bits::kFullTransform) ? o.transform + uint32_t(offsetof(math::Matrix44, m[3][0]))
                                         : uint32_t(o.transform);
}

const ObjectExtension* ExtensionOf(const GameObject& o) {
  if (!(o.type & Bits::kExtension) || o.ext == 0) return nullptr;
  return &core::GuestRef<ObjectExtension>(o.ext);
}

// The render object when the object has one, else nullptr.
const render::RenderObject* RenderOf(const GameObject& o) {
  if (!(o.type & Bits::kRenderObject) || o.render == 0) return nullptr;
  return &core::GuestRef<render::RenderObject>(o.render);
}

bool MatrixScaled(const GameObject& o) {
  return (o.type & Bits::kFullTransform) && math::MatrixRowsScaled(&core::GuestRef<math::Matrix44>(o.transform)) != 0;
}

// corner × the upper 3 × 3 block of s, as a row vector.
math::Vec3f RowTimesBlock(const math::Vec3f& c, const math::Mat4f& s) {
  math::Vec3f out;
  float* r[3] = {&out.x, &out.y, &out.z};
  for (int j = 0; j < 3; ++j) *r[j] = c.x * s[0][j] + c.y * s[1][j] + c.z * s[2][j];
  return out;
}

// The local box moved to the position, scaled by the axis lengths when the state asks for it and
// the axes carry a scale.
void UpdateFromLocalBox(GameObject& o, ObjectBounds& b, const math::Vec3f& p) {
  math::Vec3f lo = math::Load(b.local.min);
  math::Vec3f hi = math::Load(b.local.max);
  if ((o.state & ObjectStateBits::kScaledBox) && MatrixScaled(o)) {
    math::Matrix44 scale;
    math::Matrix44ExtractScale(&scale, &core::GuestRef<math::Matrix44>(o.transform));
    const math::Mat4f s = math::Load(scale);
    lo = RowTimesBlock(lo, s);
    hi = RowTimesBlock(hi, s);
  }
  math::Store(b.world.min, Add(lo, p));
  math::Store(b.world.max, Add(hi, p));
  ObjectCellWordStore(o, ObjectCellWordLoad(o) | kBoxWritten);
}

// The world box from the first part that defines the object's extent; false when none does.
bool BoxFromDefiningPart(uint32_t object, const math::Vec3f& p) {
  const GameObject& o = core::GuestRef<GameObject>(object);
  math::Aabb& world = core::GuestRef<ObjectBounds>(o.bounds).world;
  const render::RenderObject* r = RenderOf(o);
  if (r != nullptr && r->mesh_set != 0) {
    bridge::GuestStackFrame frame;
    auto box = frame.Local<render::WorldBox>();
    render::ObjectWorldBounds(o.render, box.address());
    math::Store(world.min, {box->min[0], box->min[1], box->min[2]});
    math::Store(world.max, {box->max[0], box->max[1], box->max[2]});
    return true;
  }
  if (o.type & Bits::kLoadedRecord) {
    const ObjectExtension* ext = ExtensionOf(o);
    const uint32_t light = ext != nullptr ? uint32_t(ext->loaded_record) : 0u;
    const uint32_t matrix = light != 0 ? uint32_t(core::GuestRef<render::LoadedRecord>(light).matrix) : 0u;
    // A light placed nowhere has no extent yet.
    if (matrix == 0) return false;
    render::LoadedFloatEval(light, o.bounds, matrix + uint32_t(offsetof(math::Matrix44, m[3])),
                            matrix + uint32_t(offsetof(math::Matrix44, m[1])));
    return true;
  }
  if (o.type & kSelfBoxedBits) return false;
  const float h = kDefaultBoxHalfSize;
  math::Store(world.min, {p.x - h, p.y - h, p.z - h});
  math::Store(world.max, {p.x + h, p.y + h, p.z + h});
  return true;
}

// The world box widened by the parts object's box around the position.
void AddPartsBox(const GameObject& o, math::Aabb& world, const math::Vec3f& p) {
  const ObjectExtension* ext = ExtensionOf(o);
  if (ext == nullptr || ext->parts == 0) return;
  bridge::GuestStackFrame frame;
  auto parts = frame.Local<math::Aabb>();
  render::PartsObjectBounds(ext->parts, parts.address());
  const math::Vec3f plo = Add(math::Load(parts->min), p);
  const math::Vec3f phi = Add(math::Load(parts->max), p);
  const math::Vec3f lo = math::Load(world.min);
  const math::Vec3f hi = math::Load(world.max);
  math::Store(world.min, {std::min(lo.x, plo.x), std::min(lo.y, plo.y), std::min(lo.z, plo.z)});
  math::Store(world.max, {std::max(hi.x, phi.x), std::max(hi.y, phi.y), std::max(hi.z, phi.z)});
}

// The physics-side record takes the new bounds, by the form of the transform.
void RefreshPhysicsSide(uint32_t object) {
  const GameObject& o = core::GuestRef<GameObject>(object);
  const ObjectExtension* ext = ExtensionOf(o);
  if (ext == nullptr || ext->physics_side == 0) return;
  const uint32_t side = ext->physics_side;
  const uint32_t render = RenderOf(o) != nullptr ? uint32_t(o.render) : 0u;
  if (MatrixScaled(o)) {
    physics::PhysicsSideUpdateScaled(side, o.bounds, o.transform, o.ext, render, math::ObjectMaxScaleB(object));
  } else if (!(o.type & Bits::kFullTransform)) {
    physics::ShapeListBounds(side, &core::GuestRef<math::Aabb>(o.bounds), &core::GuestRef<math::Vec3>(o.transform), render);
  } else {
    physics::PhysicsSideUpdateMatrix(side, o.bounds, o.transform, render);
  }
}

// The first object with such a position is reported, then each doubling of the count.
void ReportPositionNotFinite(uint32_t object) {
  static std::atomic<uint64_t> updates{0};
  const uint64_t n = updates.fetch_add(1, std::memory_order_relaxed) + 1;
  if ((n & (n - 1)) != 0) return;
  ORVIX_LOG_REPEATED_WARN(core::CoreLog(),
                          "GameObjectUpdate: object {:08X} is placed at a position that is not finite; "
                          "its box stays as it was ({} such updates so far)",
                          object, n);
}

}  // namespace

void GameObjectUpdate(uint32_t object, float) {
  GameObject& o = core::GuestRef<GameObject>(object);
  // Without a bounds record there is no box to write, without a transform no place to put it.
  if (!(o.type & Bits::kBoundsBits) || o.bounds == 0) return;
  if (!(o.type & (Bits::kPlaced | Bits::kFullTransform)) || o.transform == 0) return;
  ObjectBounds& b = core::GuestRef<ObjectBounds>(o.bounds);
  const math::Vec3f p = math::Load(core::GuestRef<math::Vec3>(PositionAddress(o)));
  // A position that is not finite would carry into the box and through it into the broad phase,
  // the map and the physics side: the object keeps the box it had.
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
    ReportPositionNotFinite(object);
    return;
  }
  if (!(o.state & ObjectStateBits::kUpdateRequest)) {
    if (o.type & Bits::kLocalBox) UpdateFromLocalBox(o, b, p);
    return;
  }
  if (const render::RenderObject* r = RenderOf(o); r != nullptr && (r->flags & render::RenderObjectFlags::kFrozen)) {
    return;
  }
  math::AabbSetEmpty(&b.world);
  if (BoxFromDefiningPart(object, p)) ObjectCellWordStore(o, ObjectCellWordLoad(o) | kBoxWritten);
  if (o.type & Bits::kPartsObject) AddPartsBox(o, b.world, p);
  if (o.type & Bits::kPhysicsSide) RefreshPhysicsSide(object);
}

}  // namespace tarn::objects
