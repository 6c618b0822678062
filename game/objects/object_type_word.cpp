#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "game/objects/object_services.h"
#include "game/render/render_object.h"

namespace tarn::objects {

namespace {

using Bits = ObjectTypeBits;

// The bits that bits of the wanted word imply, and those that a word without bounds loses.
uint32_t NormaliseTypeWord(uint32_t word) {
  constexpr uint32_t kGroupedBounds = 0x000C0300;
  constexpr uint32_t kBoundsDependents = Bits::kRecord216 | Bits::kBoundsBox | Bits::kOwnerLink;
  constexpr uint32_t kRenderBounds = 0x00008000;
  constexpr uint32_t kRenderBoundsImplied = 0x00080000 | Bits::kBoundsBox;
  constexpr uint32_t kGroupedBoundsKey = 0x00040000;
  if (word & Bits::kPhysicsRep) word |= Bits::kPlaced | Bits::kFullTransform;
  if (word & kRenderBounds) {
    word = (word & Bits::kRenderObject) ? word | kRenderBoundsImplied : word & ~kRenderBounds;
  }
  if (word & kGroupedBoundsKey) word |= kGroupedBounds;
  if (!(word & Bits::kBoundsBox)) word &= ~kBoundsDependents;
  if (word & Bits::kOrientedBounds) word |= Bits::kLocalBox | Bits::kBoundsBox;
  if (word & Bits::kLocalBox) word |= Bits::kBoundsBox;
  return word;
}

// The transform bits under which the object has a transform record: a position when placed, and
// the axis rows of a full transform whether or not it is placed.
bool HasTransformRecord(uint32_t type) { return (type & (Bits::kPlaced | Bits::kFullTransform)) != 0; }

// The placement an object has before its transform record changes form.
struct Placement {
  math::Mat4f current = math::kIdentity;
  math::Mat4f saved = math::kIdentity;
};

Placement ReadPlacement(const GameObject& o, uint32_t old) {
  Placement p;
  const uint32_t record = o.transform;
  if (!HasTransformRecord(old) || record == 0) return p;
  if (old & Bits::kFullTransform) {
    const auto* m = &core::GuestRef<math::Matrix44>(record);
    p.current = math::Load(m[0]);
    if (old & Bits::kSavedTransform) p.saved = math::Load(m[1]);
    return p;
  }
  const auto* v = &core::GuestRef<math::Vec3>(record);
  p.current[3] = {v[0].x, v[0].y, v[0].z, 1.0f};
  if (old & Bits::kSavedTransform) p.saved[3] = {v[1].x, v[1].y, v[1].z, 1.0f};
  return p;
}

// A new record of the form that word names, holding the placement; 0 when the heap is full.
uint32_t NewTransformRecord(uint32_t word, const Placement& p) {
  const bool saved = (word & Bits::kSavedTransform) != 0;
  if (word & Bits::kFullTransform) {
    const uint32_t record = core::NewLocked(uint32_t(sizeof(math::Matrix44)) * (saved ? 2 : 1));
    if (record == 0) return 0;
    auto* m = &core::GuestRef<math::Matrix44>(record);
    if (saved) math::Store(m[1], p.saved);
    math::Store(m[0], p.current);
    return record;
  }
  const uint32_t record = core::NewLocked(uint32_t(sizeof(math::Vec3)) * (saved ? 2 : 1));
  if (record == 0) return 0;
  auto* v = &core::GuestRef<math::Vec3>(record);
  math::Store(v[0], {p.current[3][0], p.current[3][1], p.current[3][2]});
  if (saved) math::Store(v[1], {p.saved[3][0], p.saved[3][1], p.saved[3][2]});
  return record;
}

// Tells the render object where the transform is and which form it has.
void LinkRenderObject(GameObject& o) {
  if (!(o.type & Bits::kRenderObject) || o.render == 0) return;
  render::RenderObject& r = core::GuestRef<render::RenderObject>(o.render);
  r.transform = o.transform;
  const bool position_only = !(o.type & Bits::kFullTransform);
  r.flags = position_only ? r.flags | render::RenderObjectFlags::kPositionOnly
                          : r.flags & ~render::RenderObjectFlags::kPositionOnly;
}

bool ApplyTransformBits(uint32_t object, uint32_t old, uint32_t wanted) {
  GameObject& o = core::GuestRef<GameObject>(object);
  if (((old ^ wanted) & Bits::kTransformBits) == 0) return true;
  const Placement placement = ReadPlacement(o, old);
  uint32_t record = 0;
  if (HasTransformRecord(wanted)) {
    record = NewTransformRecord(wanted, placement);
    if (record == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "object {:08X}: no room for its transform of type {:08X}", object, wanted);
      return false;
    }
  }
  if (HasTransformRecord(old) && o.transform != 0) core::HeapFreeLocked(o.transform);
  o.transform = record;
  o.type = (o.type & ~Bits::kTransformBits) | (wanted & Bits::kTransformBits);
  LinkRenderObject(o);
  return true;
}

}  // namespace

void GameObjectApplyTypeWord(uint32_t object, uint32_t wanted) {
  GameObject& o = core::GuestRef<GameObject>(object);
  const uint32_t old = o.type;
  if (old == wanted) return;
  uint32_t word = NormaliseTypeWord(wanted);
  if (!ApplyTransformBits(object, old, word)) {
    word = (word & ~Bits::kTransformBits) | (old & Bits::kTransformBits);
  }
  o.type = word;
}

}  // namespace tarn::objects
