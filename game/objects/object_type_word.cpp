#include <cstring>

#include "game/characters/anim_playback.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/aabb.h"
#include "game/math/object_transform.h"
#include "game/math/types.h"
#include "game/objects/anim_sets.h"
#include "game/objects/bounds_manager.h"
#include "game/objects/game_object.h"
#include "game/objects/object_components.h"
#include "game/objects/object_extension.h"
#include "game/objects/object_links.h"
#include "game/objects/object_services.h"
#include "game/physics/object_id_list.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_rep.h"
#include "game/render/effects/parts_object.h"
#include "game/render/render_object.h"

namespace tarn::objects {

namespace {

using Bits = ObjectTypeBits;

// The area query brings the object array, the bounds box and the extension with it.
constexpr uint32_t kGroupedBoundsKey = Bits::kAreaQuery;
constexpr uint32_t kGroupedBounds = kGroupedBoundsKey | Bits::kObjectArray | Bits::kBoundsBox | Bits::kExtension;
static_assert(kGroupedBounds == 0x000C0300);

// The bits that bits of the wanted word imply, and those that a word without bounds loses.
uint32_t NormaliseTypeWord(uint32_t word) {
  constexpr uint32_t kBoundsDependents = Bits::kRecord216 | Bits::kBoundsBox | Bits::kOwnerLink;
  constexpr uint32_t kRenderBounds = 0x00008000;
  constexpr uint32_t kRenderBoundsImplied = 0x00080000 | Bits::kBoundsBox;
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

// An object that gains the area query while it lacked one of the bits that come with it has its
// links rebuilt from the bounds manager once the word is stored.
bool RefileWanted(uint32_t old, uint32_t wanted) {
  return (wanted & kGroupedBoundsKey) && old != 0 && (old & kGroupedBounds) != kGroupedBounds;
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

// The parts object when the stored word has one, else 0.
uint32_t PartsObjectOf(const GameObject& o) {
  constexpr uint32_t kBoth = Bits::kPartsObject | Bits::kExtension;
  if ((o.type & kBoth) != kBoth || o.ext == 0) return 0;
  return core::GuestRef<ObjectExtension>(o.ext).parts;
}

// The physics body and the parts object follow a transform record that replaced another; the
// parts object lets go of a record that went without a successor, so that it never keeps a freed
// transform.
void HandOffTransform(uint32_t object, bool had_transform) {
  const GameObject& o = core::GuestRef<GameObject>(object);
  const uint32_t record = o.transform;
  const uint32_t parts = PartsObjectOf(o);
  if (record == 0) {
    if (parts != 0) render::PartsPropagateWord(parts, 0);
    return;
  }
  const uint32_t body = had_transform ? GetLinkedObjectIfIdle(object) : 0;
  if (!(o.type & Bits::kFullTransform)) {
    if (body != 0) physics::PhysicsRepPostPosition(body, record);
    if (parts != 0) render::PartsAttachPosition(parts, record);
    return;
  }
  if (body != 0) {
    const uint8_t actors = physics::GetVariantSlotA0(body);
    for (uint32_t i = 0; i < actors; ++i) {
      if (const uint32_t actor = physics::BodyActorSlot(body, i); actor != 0) {
        physics::PhysicsCommandPostComputed(actor, record);
      }
    }
  }
  if (parts != 0) render::PartsPropagateWord(parts, record);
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
  const bool had_transform = HasTransformRecord(old) && o.transform != 0;
  if (had_transform) core::HeapFreeLocked(o.transform);
  o.transform = record;
  o.type = (o.type & ~Bits::kTransformBits) | (wanted & Bits::kTransformBits);
  HandOffTransform(object, had_transform);
  LinkRenderObject(o);
  return true;
}

constexpr uint32_t kRecord8 = Bits::kRecord8;
constexpr uint8_t kRecord8Unset = 0xFF;
constexpr uint32_t kRenderListFlag = 0x00008000;
constexpr uint8_t kOwnedFlag = 0x02;  // GameObject::flags11: held by an owner link
constexpr uint32_t kEffectBinding = Bits::kEffectTree;  // keeps the object out of the state update

// The side of the default box a bounds record starts from when the object had none, and how far
// the next such box is placed from it so that fresh objects do not all overlap.
constexpr float kDefaultBoundsSize = 1.0f;
constexpr float kBoundsPlacementStep = 0.5f;
float g_bounds_placement = 0.0f;

// Builds or tears down the render object; a render object the heap cannot hold leaves bit 0x8
// clear, logged.
void ApplyRenderObjectBit(uint32_t object, uint32_t& word) {
  GameObject& o = core::GuestRef<GameObject>(object);
  if (((word ^ o.type) & Bits::kRenderObject) == 0) return;
  if (word & Bits::kRenderObject) {
    const uint32_t render = render::RenderObjectCreate();
    if (render == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "object {:08X}: no room for its render object", object);
      word &= ~(Bits::kRenderObject | kRenderListFlag);
      return;
    }
    o.render = render;
    o.type = o.type | Bits::kRenderObject;
    LinkRenderObject(o);
    if (o.type & word & Bits::kBoundsBox) core::GuestRef<render::RenderObject>(render).bounds = o.bounds;
    if (!(o.type & kEffectBinding)) SetObjectFlags(object, o.state & ~ObjectStateBits::kUnbounded);
    return;
  }
  o.type = o.type & ~Bits::kRenderObject;
  word &= ~kRenderListFlag;
  const uint32_t render = o.render;
  if (render != 0) {
    render::RenderObjectDestroy(render);
    core::HeapFreeLocked(render);
  }
  o.render = 0;
}

void ApplyRecord8Bit(uint32_t object, uint32_t& word) {
  GameObject& o = core::GuestRef<GameObject>(object);
  if (((word ^ o.type) & kRecord8) == 0) return;
  if (word & kRecord8) {
    const uint32_t record = core::NewLocked(sizeof(ObjectRecord8));
    if (record == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "object {:08X}: no room for its 8-byte record", object);
      word &= ~kRecord8;
      return;
    }
    ObjectRecord8& r = core::GuestRef<ObjectRecord8>(record);
    r.word0 = 0;
    r.word2 = 0;
    for (uint8_t& b : r.bytes4) b = kRecord8Unset;
    o.record8 = record;
    o.type = o.type | kRecord8;
    return;
  }
  o.type = o.type & ~kRecord8;
  if (o.record8 != 0) core::HeapFreeLocked(o.record8);
  o.record8 = 0;
}

// A playback record the heap cannot hold leaves bit 0x10 clear, logged. Its teardown gives back
// what the record holds: its part's blocks, its id in the object id list, its sequence and its
// animation set.
void ApplyAnimationBit(uint32_t object, uint32_t& word) {
  GameObject& o = core::GuestRef<GameObject>(object);
  if (((word ^ o.type) & Bits::kAnimation) == 0) return;
  if (word & Bits::kAnimation) {
    const uint32_t record = characters::AnimRecordCreate();
    if (record == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "object {:08X}: no room for its animation playback record", object);
      word &= ~Bits::kAnimation;
      return;
    }
    o.anim = record;
    o.type = o.type | Bits::kAnimation;
    return;
  }
  o.type = o.type & ~Bits::kAnimation;
  const uint32_t record = o.anim;
  if (record != 0) {
    characters::AnimRecord& a = core::GuestRef<characters::AnimRecord>(record);
    characters::AnimPlaybackClear(characters::AnimRecordPlayback(record));
    if (a.id != 0) {
      physics::RemoveFromIdList(physics::g_object_id_list.address(), a.id);
      a.id = 0;
    }
    if (a.bank != 0) RefCounted16ReleaseF(a.bank);
    if (a.bank_set != 0) RefCounted16ReleaseN(a.bank_set);
    core::HeapFreeLocked(record);
  }
  o.anim = 0;
}

// The representation itself is stored by the code that builds it.
void ApplyPhysicsBit(uint32_t object, uint32_t word) {
  GameObject& o = core::GuestRef<GameObject>(object);
  if (((word ^ o.type) & Bits::kPhysicsRep) == 0) return;
  if (word & Bits::kPhysicsRep) {
    o.type = o.type | Bits::kPhysicsRep;
    o.physics = 0;
    return;
  }
  o.type = o.type & ~Bits::kPhysicsRep;
  if (o.physics != 0) physics::PhysicsRepDestroy(o.physics);
  o.physics = 0;
}

// The old bounds in the 124-byte layout; defaulted when the object had none.
struct BoundsImage {
  ObjectBounds bounds{};
  bool defaulted = false;
};

void MatrixFromLocalBox(ObjectBounds& b) {
  math::Store(b.matrix, math::kIdentity);
  if (!math::AabbIsValid(&b.local)) return;
  const math::Vec3f lo = math::Load(b.local.min);
  const math::Vec3f hi = math::Load(b.local.max);
  math::Mat4f m = math::kIdentity;
  m[0][0] = (hi.x - lo.x) * 0.5f;
  m[1][1] = (hi.y - lo.y) * 0.5f;
  m[2][2] = (hi.z - lo.z) * 0.5f;
  m[3] = {(hi.x + lo.x) * 0.5f, (hi.y + lo.y) * 0.5f, (hi.z + lo.z) * 0.5f, 1.0f};
  math::Store(b.matrix, m);
}

BoundsImage ReadBounds(const GameObject& o) {
  BoundsImage image;
  ObjectBounds& b = image.bounds;
  math::Store(b.matrix, math::kIdentity);
  const uint32_t old = o.type;
  if (o.bounds != 0 && (old & Bits::kOrientedBounds)) {
    b = core::GuestRef<ObjectBounds>(o.bounds);
  } else if (o.bounds != 0 && (old & Bits::kLocalBox)) {
    const ObjectBounds& from = core::GuestRef<ObjectBounds>(o.bounds);
    b.world = from.world;
    b.local = from.local;
    MatrixFromLocalBox(b);
  } else if (o.bounds != 0 && (old & Bits::kBoundsBox)) {
    b.world = core::GuestRef<math::Aabb>(o.bounds);
    b.local = b.world;
    if ((old & Bits::kPlaced) && o.transform != 0) {
      const uint32_t at = (old & Bits::kFullTransform) ? math::kMatrixPositionOffset : 0;
      const math::Vec3f p = math::Load(core::GuestRef<math::Vec3>(o.transform + at));
      const math::Vec3f lo = math::Load(b.local.min);
      const math::Vec3f hi = math::Load(b.local.max);
      math::Store(b.local.min, {lo.x - p.x, lo.y - p.y, lo.z - p.z});
      math::Store(b.local.max, {hi.x - p.x, hi.y - p.y, hi.z - p.z});
    }
    MatrixFromLocalBox(b);
  } else {
    const float g = g_bounds_placement;
    const float h = g + kDefaultBoundsSize;
    math::Store(b.world.min, {g, g, g});
    math::Store(b.world.max, {h, h, h});
    b.local = b.world;
    g_bounds_placement = g + kBoundsPlacementStep;
    image.defaulted = true;
  }
  return image;
}

// Rebuilds the bounds record in the form the bounds bits name, carrying the old extent over. The
// object leaves the bounds manager's lists before its record goes. A record the heap cannot hold
// leaves the object without bounds bits, logged.
void ApplyBoundsBits(uint32_t object, uint32_t& word) {
  GameObject& o = core::GuestRef<GameObject>(object);
  if (((word ^ o.type) & Bits::kBoundsBits) == 0) return;
  const uint32_t manager = uint32_t(*g_bounds_manager);
  if (!(word & Bits::kBoundsBox) && manager != 0) {
    const uint16_t slots = core::GuestRef<BoundsManager>(manager).object_slots;
    if (slots != 0) BoundsManagerRemove(manager, object, slots);
  }
  const BoundsImage image = ReadBounds(o);
  if (o.bounds != 0) core::HeapFreeLocked(o.bounds);
  o.bounds = 0;
  const uint32_t bytes = ObjectBoundsBytes(word);
  if (bytes != 0) {
    const uint32_t record = core::NewLocked(bytes);
    if (record == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "object {:08X}: no room for its {}-byte bounds", object, bytes);
      word &= ~(Bits::kBoundsBits | Bits::kRecord216 | Bits::kOwnerLink);
    } else {
      std::memcpy(&core::GuestRef<uint8_t>(record), &image.bounds, bytes);
      o.bounds = record;
      if (bytes != kBoundsBoxBytes) SetObjectFlags(object, o.state & ~ObjectStateBits::kUpdateRequest);
    }
  }
  o.type = (o.type & ~Bits::kBoundsBits) | (word & Bits::kBoundsBits);
  if ((o.type & Bits::kRenderObject) && o.render != 0) core::GuestRef<render::RenderObject>(o.render).bounds = o.bounds;
  if (!image.defaulted) return;
  math::ObjectUpdateIfMarked(object);
  if ((o.flags8 & ObjectFlagBits::kBoundsEligible) && !(o.state & ObjectStateBits::kUnbounded) && manager != 0 &&
      o.bounds != 0) {
    BoundsManagerInsert(manager, object, 0);
  }
}

// The link itself is stored by its owner's code.
void ApplyOwnerLinkBit(uint32_t object, uint32_t word) {
  GameObject& o = core::GuestRef<GameObject>(object);
  if (((word ^ o.type) & Bits::kOwnerLink) == 0) return;
  if (word & Bits::kOwnerLink) {
    o.type = o.type | Bits::kOwnerLink;
    return;
  }
  if (o.owner != 0) RefSlotDestroy(o.owner);
  o.owner = 0;
  math::ObjectSetFlagByteMasked(object, 0, kOwnedFlag);
  o.type = o.type & ~Bits::kOwnerLink;
}

}  // namespace

float BoundsPlacementCoordinate() { return g_bounds_placement; }

void GameObjectApplyTypeWord(uint32_t object, uint32_t wanted) {
  GameObject& o = core::GuestRef<GameObject>(object);
  const uint32_t old = o.type;
  if (old == wanted) return;
  const bool refile = RefileWanted(old, wanted);
  uint32_t word = NormaliseTypeWord(wanted);
  if (!ApplyTransformBits(object, old, word)) {
    word = (word & ~Bits::kTransformBits) | (old & Bits::kTransformBits);
  }
  ApplyRenderObjectBit(object, word);
  ApplyRecord8Bit(object, word);
  ApplyAnimationBit(object, word);
  ApplyPhysicsBit(object, word);
  ApplyBoundsBits(object, word);
  ApplyOwnerLinkBit(object, word);
  GameObjectApplyExtensionBits(object, word);
  o.type = word;
  if (refile) BoundsManagerRefile(*g_bounds_manager, object);
}

}  // namespace tarn::objects
