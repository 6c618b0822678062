// Shape-bearing objects for the natives that search contacts: spheres, boxes and capsules as shape
// entries of an object's shape list, objects placed at a point, and the current object's
// candidates. A mixin over a native fixture.
#pragma once

#include <cstdint>
#include <vector>

#include "game/math/types.h"
#include "game/natives/shape_pair_overlap.h"
#include "game/objects/game_object.h"
#include "game/objects/object_services.h"
#include "game/physics/shape_entry.h"
#include "game/physics/shape_list.h"

namespace tarn::test {

// Builders use this bit when no flags are passed; passing 0 instead gives the contact search a
// shape it skips.
inline constexpr uint16_t kContactShapeOn = 0x0020;

// Objects, lists and entries are handled by guest address, not by pointer. A test makes entries
// first, hands them to SetShapes or Candidate, and then names the candidates with SetCandidates.
// Base depends on the template argument, so its members must be reached through this-> or they are
// not found.
template <typename Base>
class ContactShapes : public Base {
 protected:
  using Bits = objects::ObjectTypeBits;
  using Kind = physics::ShapeEntryKind;
  using Vec3f = math::Vec3f;
  static constexpr uint16_t kOn = kContactShapeOn;

  // Makes object shape-bearing, its frame a plain translation to at.
  void Shaped(uint32_t object, Vec3f at) {
    objects::GameObjectApplyTypeWord(object, this->Object(object).type | Bits::kPlaced | Bits::kFullTransform);
    math::Mat4f m = math::kIdentity;
    // Row 3 holds the translation, and the identity rows above it leave shape coordinates unturned
    // and unscaled.
    m[3] = {at.x, at.y, at.z, 1};
    math::Store(this->Matrix(object), m);
    this->Object(object).type = this->Object(object).type | Bits::kPhysicsSide;
  }
  uint32_t Sphere(Vec3f c, float r, uint16_t flags = kOn) {
    const uint32_t e = Shape(Kind::kSphere, flags);
    math::Store(this->template At<math::Sphere>(e + physics::kShapeVolumeOffset).centre, c);
    this->template At<math::Sphere>(e + physics::kShapeVolumeOffset).radius = r;
    return e;
  }
  // Corners are in the owner's frame and are stored as given, so lo must not exceed hi on any
  // axis.
  uint32_t Box(Vec3f lo, Vec3f hi, uint16_t flags = kOn) {
    const uint32_t e = Shape(Kind::kBoxCorners, flags);
    math::Store(this->template At<math::Aabb>(e + physics::kShapeVolumeOffset).min, lo);
    math::Store(this->template At<math::Aabb>(e + physics::kShapeVolumeOffset).max, hi);
    return e;
  }
  uint32_t Capsule(Vec3f p0, Vec3f p1, float r, uint16_t flags = kOn) {
    const uint32_t e = Shape(Kind::kCapsule, flags);
    math::Capsule& c = this->template At<math::Capsule>(e + physics::kShapeVolumeOffset);
    math::Store(c.p0, p0);
    math::Store(c.p1, p1);
    c.radius = r;
    return e;
  }
  // The volume stays zeroed and kind is not checked, so a test can also make kinds that have no
  // builder here, or a value such as 200.
  uint32_t Shape(uint8_t kind, uint16_t flags) {
    const uint32_t e = this->NewZeroed(sizeof(physics::ShapeEntry));
    this->template At<physics::ShapeEntry>(e).kind = kind;
    this->template At<physics::ShapeEntry>(e).flags = flags;
    return e;
  }
  // An entry of 0 is kept as an empty slot, so later shapes keep their indices. The count is
  // stored in a byte: 256 entries would read back as 0. The spare word gives an empty list a
  // 4-byte array rather than an empty one. The object needs an extension.
  void SetShapes(uint32_t object, const std::vector<uint32_t>& entries) {
    const uint32_t list = this->NewZeroed(sizeof(physics::ShapeList));
    const uint32_t array = this->NewZeroed(uint32_t(4 * entries.size() + 4));
    for (size_t i = 0; i < entries.size(); ++i) this->template At<orvix::be<uint32_t>>(array + 4 * uint32_t(i)) = entries[i];
    this->template At<physics::ShapeList>(list).entries = array;
    this->template At<physics::ShapeList>(list).entry_count = uint8_t(entries.size());
    this->Extension(object).physics_side = list;
  }
  // The entries' coordinates are relative to at: a sphere centred at (1, 0, 0) on a candidate at
  // (2, 0, 0) lies at (3, 0, 0).
  uint32_t Candidate(Vec3f at, const std::vector<uint32_t>& shapes) {
    const uint32_t o = this->NewObject(Bits::kPlaced);
    Shaped(o, at);
    SetShapes(o, shapes);
    return o;
  }
  // The current object's candidates.
  void SetCandidates(const std::vector<uint32_t>& objects) {
    // A 0 among the objects stays in place as a missing candidate and still counts towards
    // object_count, which holds 16 bits.
    const uint32_t array = this->NewZeroed(uint32_t(4 * objects.size() + 4));
    for (size_t i = 0; i < objects.size(); ++i) this->template At<orvix::be<uint32_t>>(array + 4 * uint32_t(i)) = objects[i];
    this->Extension(this->current_).object_array = array;
    this->Extension(this->current_).object_count = uint16_t(objects.size());
  }
};

}  // namespace tarn::test
