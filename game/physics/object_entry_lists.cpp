/*
 * Releases or marks the objects held by an entry list. Both paths bound their walk by the array's
 * heap block as well as the stored count, so a count too large for the block reads nothing past
 * it. Release goes through the current world when there is one, and otherwise drops a reference
 * directly.
 */
#include "game/physics/object_entry_lists.h"

#include <algorithm>

#include "game/app/world.h"
#include "game/app/world_record.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "game/core/heap_collector.h"
#include "game/objects/game_object.h"
#include "game/objects/object_release.h"

namespace tarn::physics {

namespace {

using Flags = objects::ObjectFlagBits;

ObjectEntryList& List(uint32_t list) { return core::GuestRef<ObjectEntryList>(list); }

// The entries of the list that its array's block holds.
uint32_t EntryCount(const ObjectEntryList& l) {
  if (l.entries == 0) return 0;
  // A stored count of 10 over a 40-byte payload gives 5, since an entry takes 8 bytes.
  return std::min<uint32_t>(l.count, core::HeapPayloadBytes(l.entries) / uint32_t(sizeof(ObjectEntry)));
}

ObjectEntry& Entry(const ObjectEntryList& l, uint32_t i) {
  return core::GuestRef<ObjectEntry>(l.entries + i * uint32_t(sizeof(ObjectEntry)));
}

void ReleaseObject(uint32_t object) {
  const uint32_t world = *app::kCurrentWorld;
  if (world == 0) {
    objects::GameObjectRelease(object, 0);
    return;
  }
  objects::GameObject& o = core::GuestRef<objects::GameObject>(object);
  // An object that is already dying keeps its grace bit as it stands, so a second release does not
  // renew it.
  if (!(o.flags8 & Flags::kDying)) o.flags8 = uint8_t(o.flags8 | Flags::kDying | Flags::kGrace);
  app::WorldRemoveObject(world, object);
}

}  // namespace

void ObjectEntryListRelease(uint32_t list) {
  // The count is read again for each entry: a removal may run code that changes the list.
  for (uint32_t i = 0; i < EntryCount(List(list)); ++i) {
    const uint32_t object = Entry(List(list), i).object;
    if (object != 0) ReleaseObject(object);
  }
  ObjectEntryList& l = List(list);
  if (l.entries == 0) return;
  core::HeapFreeLocked(l.entries);
  l.entries = 0;
  l.count = 0;
  l.word4 = 0;
}

void GcMarkPhysicsRecord(uint32_t list) {
  if (list < core::kGcPlainNumberLimit || !core::GcVisitObject(list)) return;
  ObjectEntryList& l = List(list);
  // The array word is relocated first because EntryCount and Entry both read the entries through
  // it.
  if (core::GcRelocateField(l.entries) < core::kGcPlainNumberLimit) return;
  const uint32_t count = EntryCount(l);
  for (uint32_t i = 0; i < count; ++i) core::GcRelocateField(Entry(l, i).object);
}

}  // namespace tarn::physics
