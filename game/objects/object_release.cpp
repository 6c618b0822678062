/*
 * Takes game objects apart in two ways: for good once the last count is given back, and in place
 * when an object leaves the running world but stays loaded. The release path first unhooks the
 * object from the tables and queues that name it, because applying type word 0 then tears down the
 * parts those steps still read. The removal path keeps the object and hands the parts its type
 * word names to their own reset routines. A type bit may be set while its record is missing, so
 * most steps test both the bit and the address.
 */
#include "game/objects/object_release.h"

#include <algorithm>

#include "game/areas/area_agent.h"
#include "game/areas/table_record.h"
#include "game/characters/anim_playback.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/core/ref_counted16.h"
#include "game/math/object_transform.h"
#include "game/math/types.h"
#include "game/objects/counted_record40.h"
#include "game/objects/flag_byte.h"
#include "game/objects/game_object.h"
#include "game/objects/locked_vector.h"
#include "game/objects/object_components.h"
#include "game/objects/object_extension.h"
#include "game/objects/object_services.h"
#include "game/objects/sound_emitter.h"
#include "game/physics/slot_table.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_rep.h"
#include "game/physics/physics_side_record.h"
#include "game/physics/shape_list.h"
#include "game/render/effects/effect_spawn.h"
#include "game/render/effects/parts_object.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/render_object.h"
#include "game/script/component_set.h"
#include "game/sound/sound_front_end.h"
#include "orvix/memory/byte_order.h"

namespace tarn::objects {

using core::RefCounted16Release;
using orvix::be;

bridge::PlacedGuestGlobal<ObjectBindingTable> g_object_binding_table{"objects.binding_table"};

namespace {

using Bits = ObjectTypeBits;

// State flags as the removal leaves them: kDormant and kHidden follow kRemovalHides, kInWorld goes.
using State = ObjectStateBits;
// The two bits move together: removal sets both when kRemovalHides is set and clears both
// otherwise, whatever they were before.
constexpr uint16_t kRemovalFollowers = State::kDormant | State::kHidden;
constexpr uint8_t kExtensionPendingBit = 0x80;  // ObjectExtension::byte56

// The physics representation at GameObject +28, as far as removal reads it.
struct PhysicsRepHead {
  uint8_t kind;  // 0: a body of its own; 1: a shape on another's body
  uint8_t bytes1[3];
  be<float> weight;
};
// The struct is laid over guest memory, so the offset must hold: 1 kind byte and 3 skipped bytes
// put weight at 4.
static_assert(offsetof(PhysicsRepHead, weight) == 4);
constexpr uint8_t kPhysicsRepBody = 0;
constexpr uint8_t kPhysicsRepShape = 1;


GameObject& Object(uint32_t object) { return core::GuestRef<GameObject>(object); }
uint32_t Type(uint32_t object) { return Object(object).type; }
// True only when all of bits are set; with two bits asked for, an object that has just one of them
// fails.
bool Has(uint32_t object, uint32_t bits) { return (Type(object) & bits) == bits; }
// Null when the object has no extension record. The type word is not looked at, so callers test
// the part's bit themselves.
ObjectExtension* Extension(uint32_t object) {
  const uint32_t ext = Object(object).ext;
  return ext != 0 ? &core::GuestRef<ObjectExtension>(ext) : nullptr;
}

// Entries are zeroed where they stand and the count stays, so the other entries keep their
// indices. The walk goes on after a match because one object may fill several entries.
void ClearBindings(uint32_t object) {
  ObjectBindingTable& table = *g_object_binding_table;
  // The stored count is capped at the table's capacity, so a larger value cannot lead the loop
  // past the entries.
  const uint32_t count = std::min<uint32_t>(table.count, kObjectBindingCapacity);
  for (uint32_t i = 0; i < count; ++i) {
    if (table.entries[i].object == object) table.entries[i].object = 0;
  }
}

void ReleaseChildRecords(uint32_t object) {
  const ObjectExtension* e = Extension(object);
  if (e == nullptr || e->child_table == 0) return;
  const uint32_t table = e->child_table;
  const ObjectChildTable& head = core::GuestRef<ObjectChildTable>(table);
  // Each release may change the table; its counts are read again before every slot.
  for (uint32_t i = 0; i < head.counted; ++i) {
    // The counted records follow the plain children in the same table: with count 3 and counted 2,
    // slots 3 and 4 are released.
    const uint32_t slot = ObjectChildAddress(table, head.count + i);
    if (const uint32_t record = core::GuestRef<be<uint32_t>>(slot); record != 0) RefCounted16ReleaseH(record);
  }
}

// The record holds the current transform and, right after it, the saved one. The type bit decides
// the element type, and with it where the saved half begins, so it must match the record's form.
void RestoreHomeTransform(GameObject& o) {
  if (o.transform == 0) return;
  if (o.type & Bits::kFullTransform) {
    auto* m = &core::GuestRef<math::Matrix44>(o.transform);
    m[0] = m[1];
    return;
  }
  auto* v = &core::GuestRef<math::Vec3>(o.transform);
  v[0] = v[1];
}

// The valid bit goes even when there is no link. After that the selection returns to the element
// at the list's own index; an index at or past the count, as in an empty list, leaves the
// selection alone.
void ResetOwnerLink(uint32_t object) {
  SetObjectFlags(object, Object(object).state & ~State::kOwnerLinkValid);
  const uint32_t link = Object(object).owner;
  if (link == 0) return;
  RefSlot& l = core::GuestRef<RefSlot>(link);
  if (l.held == 0) return;
  const OwnerElementList& list = core::GuestRef<OwnerElementList>(l.held);
  if (list.index >= list.count || list.elements == 0) return;
  l.selected = OwnerElementAt(list, list.index);
}

// The area record that a counted record owns (its own area link), or 0.
uint32_t OwnedAreaRecord(uint32_t record) {
  const CountedRecord40& r = core::GuestRef<CountedRecord40>(record);
  return (r.flags & RecordFlagBits::kOwnArea) ? uint32_t(r.area_link) : 0;
}

// The agent lets go of the object before its parameters return to their defaults. The word also
// gets its top bit set: a default of 5 is stored as 0x80000005.
void ResetAreaSide(uint32_t object, uint32_t record) {
  areas::AreaAgentRelease(record, object);
  areas::AreaAgent& a = core::GuestRef<areas::AreaAgent>(record);
  a.parameter_float = float(a.parameter_float_default);
  a.parameter_byte = a.parameter_byte_default;
  a.parameter_word = uint32_t(a.parameter_word_default) | 0x80000000u;
}

// A body goes back through the physics routine. A shape sits on a body that belongs to another
// representation, so only its own weight is zeroed. Other kinds are left alone.
void ResetPhysicsRep(uint32_t representation) {
  PhysicsRepHead& r = core::GuestRef<PhysicsRepHead>(representation);
  if (r.kind == kPhysicsRepBody) {
    physics::PhysicsBodyRelease(representation);
  } else if (r.kind == kPhysicsRepShape) {
    r.weight = 0.0f;
  }
}

// Without a list, or with an empty one, the type bit itself is dropped; otherwise the list stays
// and is reset for this object. The pending flag goes in both cases.
void ResetContacts(uint32_t object) {
  const ObjectExtension* e = Extension(object);
  const uint32_t list = e != nullptr ? uint32_t(e->contacts) : 0;
  if (list == 0 || core::GuestRef<LockedVector>(list).defs.count == 0) {
    GameObjectApplyTypeWord(object, Type(object) & ~Bits::kContactsEnabled);
  } else {
    ObjectRecord44Reset(list, object);
  }
  Object(object).flags8 &= uint8_t(~ObjectFlagBits::kContactsPending);
}

}  // namespace

// Gives 0 unless both type bits are set and the extension exists. The answer depends on the type
// word, so it has to be asked for before that word is cleared.
uint32_t AreaSideRecord(uint32_t object) {
  const ObjectExtension* e = Extension(object);
  return Has(object, Bits::kAreaQuery | Bits::kExtension) && e != nullptr ? uint32_t(e->area_side) : 0;
}

// No type bit is tested here: an object with an extension yields whatever its component set field
// holds, and object 0 yields 0.
uint32_t GameObjectComponentSet(uint32_t object) {
  if (object == 0) return 0;
  const uint32_t ext = core::GuestRef<GameObject>(object).ext;
  return ext != 0 ? uint32_t(core::GuestRef<ObjectExtension>(ext).component_set) : 0;
}

void GameObjectRelease(uint32_t object, uint32_t mode) {
  // While other counts remain, the call ends here and the object is untouched.
  if (!core::RefCounted16Drop(object)) return;
  ClearBindings(object);
  // The child table must still exist for this, so it runs before the type word is cleared. Modes
  // other than 1 leave the counts of its records as they are.
  if (mode == 1 && (Type(object) & Bits::kChildTable)) ReleaseChildRecords(object);
  if (Type(object) & Bits::kAreaQuery) areas::AreaAgentRelease(AreaSideRecord(object), object);
  // Its queued effect requests die with it, before its record is freed.
  render::EffectSpawnQueueCancel(object);
  // Type word 0 asks for no part, so every part the object has is torn down; the steps above need
  // those parts and their bits.
  GameObjectApplyTypeWord(object, 0);
  core::RefCounted16End(object);
}

void GameObjectRemoveFromWorld(uint32_t object, uint32_t keep_data) {
  GameObject& o = Object(object);
  const uint16_t state = o.state;
  // Built from the state read on entry, with the in-world bit and both followers masked out; the
  // next line adds the followers back if kRemovalHides is set.
  const uint16_t kept = state & uint16_t(~(State::kInWorld | kRemovalFollowers));
  SetObjectFlags(object, (state & State::kRemovalHides) ? kept | kRemovalFollowers : kept);
  if ((Type(object) & Bits::kRecord8) && o.record8 != 0) core::GuestRef<ObjectRecord8>(o.record8).word2 = 0;
  o.flags11 &= uint8_t(~ObjectFlags11Bits::kInWorld);
  ObjectExtension* e = Extension(object);
  if ((Type(object) & Bits::kPartsObject) && e != nullptr && e->parts != 0) {
    core::GuestRef<PartsObjectHead>(e->parts).flag_changed = 0;
  }
  // The home transform comes back before the render, parts, physics and bounds steps, so that what
  // they derive from the placement belongs to the home position.
  if (Type(object) & Bits::kSavedTransform) RestoreHomeTransform(o);
  if ((Type(object) & Bits::kComponentSet) && e != nullptr && e->component_set != 0) {
    script::ComponentSetReset(e->component_set, uint8_t(keep_data));
    script::ComponentSet& set = core::GuestRef<script::ComponentSet>(e->component_set);
    // Entries switched off while the object was in the world count as active again, since the mask
    // is copied from the entry mask after the reset.
    set.active_mask = uint16_t(set.entry_mask);
  }
  if ((Type(object) & Bits::kRenderObject) && o.render != 0) render::RenderObjectReset(o.render);
  if ((Type(object) & Bits::kPartsObject) && e != nullptr && e->parts != 0) {
    // A zero byte2 has the parts rebuilt through the object; any other value resets the existing
    // parts object from its template.
    if (core::GuestRef<PartsObjectHead>(e->parts).byte2 == 0) {
      ObjectPartsRebuild(object);
    } else {
      render::PartsObjectResetFromTemplate(e->parts);
    }
  }
  if ((Type(object) & Bits::kPhysicsRep) && o.physics != 0) ResetPhysicsRep(o.physics);
  if (Type(object) & Bits::kBoundsBox) math::ObjectUpdateIfMarked(object);
  // Read again because the rebuild and the bounds update above worked on the object itself.
  e = Extension(object);
  // The bit alone (a type-word change) gives the object no record yet.
  if ((Type(object) & Bits::kPhysicsSide) && e != nullptr && e->physics_side != 0) {
    physics::PhysicsSideRecordReset(e->physics_side, o.ext);
  }
  if ((Type(object) & Bits::kRecord216) && e != nullptr && e->record216 != 0) {
    ObjectRecord216& r = core::GuestRef<ObjectRecord216>(e->record216);
    r.touching = r.byte30 = r.byte31 = r.byte96 = 0;
  }
  if (Type(object) & Bits::kOwnerLink) ResetOwnerLink(object);
  if (Type(object) & Bits::kSoundRecord) {
    // The lock is held just for the emitter's stop and given back at the end of this block, before
    // the area and animation steps.
    sound::SoundLockScope sound_lock;
    if (Has(object, Bits::kSoundRecord | Bits::kExtension) && e != nullptr && e->sound_emitter != 0) {
      SoundEmitterStop(e->sound_emitter);
    }
  }
  // This step is chosen by the object's kind, not by a type bit. An area record that the counted
  // record does not own keeps its object count.
  if (o.kind == GameObjectKind::kCountedEntry && e != nullptr && e->counted_record != 0) {
    if (const uint32_t area = OwnedAreaRecord(e->counted_record); area != 0) {
      core::GuestRef<areas::TableRecord>(area).object_count = 0;
    }
  }
  if (Has(object, Bits::kAreaQuery | Bits::kExtension) && e != nullptr && e->area_side != 0) {
    ResetAreaSide(object, e->area_side);
  }
  if ((Type(object) & Bits::kExtension) && e != nullptr) e->byte56 &= uint8_t(~kExtensionPendingBit);
  if ((Type(object) & Bits::kAnimation) && o.anim != 0) characters::AnimRecordReset(o.anim, object);
  if ((Type(object) & Bits::kInstanceEntry) && e != nullptr && e->instance_entry != 0) {
    // The slot table is given the owner named in the instance entry, not the object being removed.
    const uint32_t entry_object = core::GuestRef<physics::TubeInstance>(e->instance_entry).owner;
    physics::SlotTableAttachObject(entry_object);
  }
  if (Type(object) & Bits::kContactsEnabled) ResetContacts(object);
  if (Type(object) & Bits::kSoundRecord) {
    // Waits until no other thread is inside the sound lock.
    sound::SoundLockScope sound_lock;
  }
  // ResetContacts may have applied a new type word, which can free extension parts, so the
  // extension is looked up once more.
  e = Extension(object);
  if ((Type(object) & Bits::kLoadedRecord) && e != nullptr) render::LoadedRecordReset(e->loaded_record);
}

}  // namespace tarn::objects
