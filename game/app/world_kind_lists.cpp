/*
 * Sorts the current world's objects into lists by kind, testing type bits as it goes. Rebuilds A
 * and B walk the list named by source_pair_list and write through IndexedLists, which caches
 * storage addresses and holds back the counts until WriteCounts. Rebuild C walks the shown or the
 * registration list and pushes entry by entry, then sets lists_ready. The lists hold plain object
 * addresses, and with no current world each rebuild returns without changes.
 */
#include "game/app/world_kind_lists.h"

#include "game/app/grow_vector.h"
#include "game/app/world_list_entries.h"
#include "game/objects/character_record.h"
#include "game/objects/game_object.h"

namespace tarn::app {

using core::GuestRef;
using objects::GameObject;
using Bits = objects::ObjectTypeBits;
using State = objects::ObjectStateBits;

namespace {

// Lists filled by index: the next index of each, written as its count when the walk ends. A store
// within the capacity goes straight to the storage; one at the capacity grows it.
template <uint32_t kFirst, uint32_t kCount>
class IndexedLists {
 public:
  explicit IndexedLists(uint32_t world) : world_(world) {
    for (uint32_t k = 0; k < kCount; ++k) {
      WorldListReset(WorldKindListAddress(world, kFirst + k));
      Refresh(k);
    }
  }
  // list must lie within kFirst to kFirst + kCount - 1, as it indexes the cached arrays. With
  // capacity 4, indexes 0 to 3 are written straight to storage and index 4 goes through the grow.
  void Store(uint32_t list, uint32_t object) {
    const uint32_t k = list - kFirst;
    uint32_t& next = next_[k];
    if (next < capacity_[k]) {
      GuestRef<orvix::be<uint32_t>>(data_[k] + next * kWordEntry) = object;
    } else {
      // On a failed grow the object is left out and next stays put, so the list has no gap.
      if (!GrowVectorStoreAt(WorldKindListAddress(world_, list), object, next)) return;
      // Growing can move the storage, so the cached address and capacity are read again.
      Refresh(k);
    }
    ++next;
  }
  void WriteCounts() {
    for (uint32_t k = 0; k < kCount; ++k) GuestRef<WorldListRecord>(WorldKindListAddress(world_, kFirst + k)).count = next_[k];
  }

 private:
  void Refresh(uint32_t k) {
    const WorldListRecord& l = GuestRef<WorldListRecord>(WorldKindListAddress(world_, kFirst + k));
    data_[k] = l.data;
    // A list without storage counts as capacity 0, which sends the first store to the grow instead
    // of through address 0.
    capacity_[k] = l.data != 0 ? uint32_t(l.capacity) : 0;
  }

  uint32_t world_;
  uint32_t next_[kCount] = {};
  uint32_t data_[kCount] = {};
  uint32_t capacity_[kCount] = {};
};

// Whether an object of kind 0x80 has a physics representation free to step.
bool PhysicsFree(const GameObject& o) {
  if ((o.state & (State::kListReset | State::kDormant)) != 0) return false;
  if ((o.type & Bits::kPhysicsRep) == 0 || o.physics == 0) return false;
  return GuestRef<objects::LinkedRecordHead>(o.physics).busy == 0;
}

struct ViewKind {
  uint32_t bit;
  uint32_t list;
};
constexpr ViewKind kViewKinds[] = {
    {Bits::kRenderObject, kKindListRenderNodes},
    {Bits::kPartsObject, kKindListParts},
    {Bits::kEffectTree, kKindListEffects},
};

}  // namespace

void WorldKindListsRebuildA(uint32_t) {
  const uint32_t world = *kCurrentWorld;
  if (world == 0) return;
  IndexedLists<kKindListPhysics, kKindListAreaQueries + 1> lists(world);
  uint32_t alternate = 0;
  WorldListForEachPair(GuestRef<WorldRecord>(world).source_pair_list, [&](uint32_t object, uint32_t type) {
    if (type & Bits::kPhysicsRep) {
      lists.Store(kKindListPhysics, object);
      if (PhysicsFree(GuestRef<GameObject>(object))) {
        // Free physics objects are dealt out in turn to two lists: of five, the first, third and
        // fifth go to kKindListPhysicsFirst and the other two to the list after it.
        lists.Store(kKindListPhysicsFirst + alternate, object);
        alternate = 1 - alternate;
      }
    }
    if (type & Bits::kLoadedRecord) lists.Store(kKindListLights, object);
    if (type & Bits::kContactsEnabled) lists.Store(kKindListContacts, object);
    if (type & Bits::kAreaQuery) lists.Store(kKindListAreaQueries, object);
  });
  lists.WriteCounts();
}

void WorldKindListsRebuildB(uint32_t) {
  const uint32_t world = *kCurrentWorld;
  if (world == 0) return;
  IndexedLists<kKindListCharacters, kKindListGroupFirst + kWorldGroupListCount - kKindListCharacters> lists(world);
  const bool held = GuestRef<WorldRecord>(world).step_hold != 0;
  WorldListForEachPair(GuestRef<WorldRecord>(world).source_pair_list, [&](uint32_t object, uint32_t type) {
    const GameObject& o = GuestRef<GameObject>(object);
    const bool runs = !held || (o.flags11 & objects::ObjectHoldBits::kIgnoresHold);
    if (type & Bits::kAnimation) {
      // While the step is held, an animated object that does not ignore the hold has its links
      // reset but stays on the character list; a component-set object in the same position is left
      // off its group list.
      if (!runs && o.anim != 0) objects::CharacterLinksReset(o.anim);
      lists.Store(kKindListCharacters, object);
    }
    if (type & Bits::kSoundRecord) lists.Store(kKindListSound, object);
    if ((type & Bits::kComponentSet) && runs) {
      if (const uint32_t list = WorldObjectGroupList(object); list != kNoKindList) lists.Store(list, object);
    }
  });
  lists.WriteCounts();
}

void WorldKindListsRebuildC(uint32_t) {
  const uint32_t world = *kCurrentWorld;
  if (world == 0) return;
  WorldRecord& w = GuestRef<WorldRecord>(world);
  for (const ViewKind& kind : kViewKinds) WorldListReset(WorldKindListAddress(world, kind.list));
  if (w.registration_mode == 0) {
    WorldListForEachPair(world + uint32_t(offsetof(WorldRecord, shown_list)), [world](uint32_t object, uint32_t type) {
      for (const ViewKind& kind : kViewKinds) {
        if (type & kind.bit) GrowVectorPush(WorldKindListAddress(world, kind.list), object);
      }
    });
  } else {
    WorldListForEachPair(world + uint32_t(offsetof(WorldRecord, registration_list)),
                         [world](uint32_t object, uint32_t type) {
                           GameObject& o = GuestRef<GameObject>(object);
                           for (const ViewKind& kind : kViewKinds) {
                             if ((type & kind.bit) == 0) continue;
                             // The flag follows the hidden state here: a hidden object loses
                             // kShown and is not listed. An object with none of the three view
                             // bits keeps its flags as they are.
                             if (o.state & State::kHidden) {
                               o.flags8 = uint8_t(o.flags8 & ~objects::ObjectFlagBits::kShown);
                             } else {
                               o.flags8 |= objects::ObjectFlagBits::kShown;
                               GrowVectorPush(WorldKindListAddress(world, kind.list), object);
                             }
                           }
                         });
  }
  w.lists_ready = 1;
}

}  // namespace tarn::app
