/*
 * Maintains the per-kind lists while a level script registers objects itself, and holds the entry
 * rules the list walkers share. Registration and the return to the active list both go through one
 * selection table, so an object reaches the same lists by either route. They differ in the type
 * word tested: registration uses the object's own, the return uses the one stored in the active
 * entry. Removal tags single entries and leaves the array in place, while a return to the active
 * list empties the lists and appends anew. The listed mark follows the registration list and says
 * nothing about the per-kind lists.
 */
#include "game/app/world_lists.h"

#include "game/app/grow_vector.h"
#include "game/app/world_list_entries.h"
#include "game/characters/world_object_lists.h"
#include "game/objects/game_object.h"
#include "game/render/loaded_record.h"
#include "game/render/object_light_links.h"
#include "game/script/component_set.h"

namespace tarn::app {

using core::GuestRef;
using objects::GameObject;
using orvix::be;
using Bits = objects::ObjectTypeBits;

uint32_t WorldListReadableCount(uint32_t list) {
  if (list == 0) return 0;
  const WorldListRecord& l = GuestRef<WorldListRecord>(list);
  if (l.data == 0) return 0;
  // Both words are copied first, so the test, the log and the result agree; a count of 12 with a
  // capacity of 8 gives 8.
  const uint32_t count = l.count, capacity = l.capacity;
  if (count <= capacity) return count;
  ORVIX_LOG_WARN(WorldLog(), "list {:#010x} counts {} entries beyond its capacity {}: only those are read", list,
                 count, capacity);
  return capacity;
}

// The five words go to 0 together, because a tagged count or sweep position left behind would
// describe entries that are gone. The list address must not be 0.
void WorldListReset(uint32_t list) {
  WorldListRecord& l = GuestRef<WorldListRecord>(list);
  l.tagged_count = 0;
  l.count = 0;
  l.sweep_read = 0;
  l.sweep_write = 0;
  l.tagged_below_write = 0;
}

// entry_size is only the stride: with 8, index 3 compares the word at data + 24. It must match the
// list's entry kind, and an object of 0 would match a hole.
uint32_t WorldListFind(uint32_t list, uint32_t object, uint32_t entry_size) {
  const uint32_t count = WorldListReadableCount(list);
  if (count == 0) return kNoListEntry;
  const uint32_t data = GuestRef<WorldListRecord>(list).data;
  for (uint32_t i = 0; i < count; ++i) {
    if (GuestRef<be<uint32_t>>(data + i * entry_size) == object) return i;
  }
  return kNoListEntry;
}

uint32_t WorldObjectGroupList(uint32_t object) {
  const uint32_t holder = GuestRef<GameObject>(object).ext;
  const uint32_t class_record = holder != 0 ? uint32_t(GuestRef<objects::ObjectExtension>(holder).component_set) : 0;
  if (class_record == 0) {
    ORVIX_LOG_WARN(WorldLog(), "object {:#010x} of a group kind has no class record: it joins no group list", object);
    return kNoKindList;
  }
  const uint8_t group = GuestRef<script::ComponentSet>(class_record).group;
  // Group 7 gives list 15, the last group list; an 8 let through would put the object among the
  // render nodes of list 16.
  if (group >= kWorldGroupListCount) {
    ORVIX_LOG_WARN(WorldLog(), "object {:#010x} names group {}: there are {} group lists", object, group,
                   kWorldGroupListCount);
    return kNoKindList;
  }
  return kKindListGroupFirst + group;
}

namespace {

constexpr uint32_t kRegistrationList = offsetof(WorldRecord, registration_list);
constexpr uint32_t kActiveList = offsetof(WorldRecord, active_list);
constexpr uint32_t kPlacedList = offsetof(WorldRecord, placed_list);
constexpr uint32_t kActivityBands = offsetof(WorldRecord, activity_bands);

// The lists of explicit registration, in the order an object is appended to them.
struct Selection {
  uint32_t bit;
  uint32_t list;
};
// Only these five kinds are filled here. A physics object joins list 0 but not the alternating
// lists 1 and 2.
constexpr Selection kRegistrationSelection[] = {
    {Bits::kAnimation, kKindListCharacters},
    {Bits::kPhysicsRep, kKindListPhysics},
    {Bits::kLoadedRecord, kKindListLights},
    {Bits::kSoundRecord, kKindListSound},
    {Bits::kComponentSet, kNoKindList},  // the object's group list
};

// The bits are tested independently, so a type word of 0x4080 puts the object in list 0 and then
// in list 3.
void AppendToSelectedLists(uint32_t world, uint32_t object, uint32_t type) {
  for (const Selection& s : kRegistrationSelection) {
    if ((type & s.bit) == 0) continue;
    const uint32_t list = s.list != kNoKindList ? s.list : WorldObjectGroupList(object);
    if (list != kNoKindList) GrowVectorPush(WorldKindListAddress(world, list), object);
  }
}

void ResetKindLists(uint32_t world) {
  for (uint32_t k = 0; k < kWorldKindListCount; ++k) WorldListReset(WorldKindListAddress(world, k));
}

// An object whose render object a light may be attached to.
constexpr uint32_t kCarrierBits = Bits::kRenderObject | Bits::kAttachable;

}  // namespace

void WorldAddObjectToLists(uint32_t world, uint32_t object) {
  if (world == 0 || object == 0) return;
  GameObject& o = GuestRef<GameObject>(object);
  // This push can refuse, so it comes before the other changes and a refusal leaves nothing to
  // undo.
  if (!GrowVectorPushPair(world + kRegistrationList, object, o.type)) return;
  AppendToSelectedLists(world, object, o.type);
  o.flags8 |= objects::ObjectFlagBits::kListed;
}

void WorldRemoveObjectFromLists(uint32_t world, uint32_t object) {
  if (world == 0 || object == 0) return;
  uint8_t& flags = GuestRef<GameObject>(object).flags8;
  if ((flags & objects::ObjectFlagBits::kListed) == 0) return;
  const uint32_t list = world + kRegistrationList;
  // The mark is cleared below even when no entry is found, so it cannot outlast the registration.
  if (const uint32_t i = WorldListFind(list, object, kPairEntry); i != kNoListEntry) characters::TaggedListRemove(list, i, kPairEntry);
  flags = uint8_t(flags & ~objects::ObjectFlagBits::kListed);
}

void WorldRestoreMainObjectSet(uint32_t world) {
  if (world == 0) return;
  WorldRecord& w = GuestRef<WorldRecord>(world);
  if (w.registration_mode == 0) return;
  w.registration_mode = 0;
  WorldListForEachPair(world + kRegistrationList, [](uint32_t object, uint32_t) {
    uint8_t& flags = GuestRef<GameObject>(object).flags8;
    flags = uint8_t(flags & ~objects::ObjectFlagBits::kListed);
  });
  // Without this reset, objects already in the lists would be appended a second time.
  ResetKindLists(world);
  w.source_pair_list = world + kActiveList;
  WorldListForEachPair(w.source_pair_list, [world](uint32_t object, uint32_t type) {
    AppendToSelectedLists(world, object, type);
  });
}

void WorldUnlistAttachable(uint32_t world, uint32_t object) {
  if (world == 0 || object == 0) return;
  const uint32_t holder = GuestRef<GameObject>(object).ext;
  const uint32_t light = holder != 0 ? uint32_t(GuestRef<objects::ObjectExtension>(holder).loaded_record) : 0;
  if (light != 0) {
    render::LoadedRecordReleaseSlot(light);
    const render::LoadedRecord& head = GuestRef<render::LoadedRecord>(light);
    // The kind of light decides where its carriers are looked for: the whole placed list for a
    // placed light, the activity bands for another light marked as attached.
    if (head.type == render::kPlacedLightType) {
      // The stored type word says what the carrier was when placed; it must still be attachable.
      WorldListForEachPair(world + kPlacedList, [light](uint32_t carrier, uint32_t type) {
        const GameObject& c = GuestRef<GameObject>(carrier);
        if ((type & kCarrierBits) == kCarrierBits && (c.type & Bits::kAttachable)) render::ObjectDetach(c.render, light);
      });
    } else if (head.flags & render::LoadedRecordFlags::kLightsAttached) {
      for (uint32_t band = 0; band < kWorldBandCount; ++band) {
        WorldListForEachWord(world + kActivityBands + band * uint32_t(sizeof(WorldListRecord)), [light](uint32_t carrier) {
          const GameObject& c = GuestRef<GameObject>(carrier);
          if ((c.type & kCarrierBits) == kCarrierBits) render::ObjectDetach(c.render, light);
        });
      }
    }
  }
  const uint32_t lights = WorldKindListAddress(world, kKindListLights);
  if (const uint32_t i = WorldListFind(lights, object, kWordEntry); i != kNoListEntry) {
    characters::TaggedListRemove(lights, i, kWordEntry);
  }
}

}  // namespace tarn::app
