/*
 * Registry handlers that turn an element's block into a world and its parts. The header loader
 * creates the world, makes it the element's object and acquires the parts with the world as their
 * argument; the part loaders then fill fields of that world and return the field's address instead
 * of an object of their own. Each loader has NodeOpen place the cursors before it opens a
 * LoadStream, and commits the stream once it has read it through. Groups are acquired in stream
 * order and put into their slots later by a posted call.
 */
#include "game/objects/world_loaders.h"

#include <algorithm>
#include <cstddef>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/app/grow_vector.h"
#include "game/app/world_controller.h"
#include "game/app/world_create.h"
#include "game/app/world_record.h"
#include "game/characters/character_services.h"
#include "game/characters/object_sets.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/objects/creation/counted_record_loads.h"
#include "game/objects/object_release.h"
#include "game/render/render_engine.h"
#include "game/scene/mesh_float_block.h"
#include "game/sound/sound_front_end.h"
#include "game/types/deferred_acquire_chain.h"
#include "orvix/console/memory_routines.h"

namespace tarn::objects {

using app::WorldRecord;
using core::GuestRef;
using orvix::be;

namespace {

// Marks an absent id in a block: the helpers that test for it ask the registry for nothing.
constexpr uint32_t kNoId = 0xFFFFFFFF;
constexpr uint32_t kPlain = 0;          // RegistryAcquireById: no reference taken
constexpr uint32_t kCounted = core::RequestState::kAddReference;
// Passed when no field is to receive the acquired object.
constexpr uint32_t kNoSlot = 0;
constexpr uint32_t kGroupSlotCount = app::kWorldCharacterSlotCount;

WorldRecord& W(uint32_t world) { return GuestRef<WorldRecord>(world); }

// The registry fills slots by guest address, so a field of the world is handed over as one.
template <typename Field>
uint32_t FieldAddress(uint32_t record, const Field& field) {
  return core::GuestFieldAddress<WorldRecord>(record, field);
}

// The loaders that take the world they fill as their argument.
constexpr core::RecordKinds kWorldPartKinds{kWorldSectionKind, kWorldObjectListKind, kWorldEntryVectorKind};

void Acquire(uint32_t id, uint32_t flags, uint32_t argument, uint32_t slot) {
  core::RegistryAcquireById(*core::g_resource_registry, id, flags, argument, slot);
}
void AcquireOfKind(uint32_t id, core::RecordKinds kinds, uint32_t flags, uint32_t argument, uint32_t slot) {
  core::RegistryAcquireByIdOfKind(id, kinds, flags, argument, slot);
}
void AcquireUnlessNone(uint32_t id, uint32_t flags, uint32_t argument) {
  if (id != kNoId) Acquire(id, flags, argument, kNoSlot);
}
// A part of world, filled by its loader.
void WorldPartAcquire(uint32_t id, uint32_t world) {
  // The world travels as the loader's argument; no slot is given because the loader writes into
  // the world itself.
  if (id != kNoId) AcquireOfKind(id, kWorldPartKinds, kPlain, world, kNoSlot);
}

// Whether world is one of the controller's worlds: a listed id may name a loader's entry from any
// acquisition, whose argument is then not a world at all.
bool WorldArgumentKnown(uint32_t world, uint32_t element, const char* loader) {
  const uint32_t controller = *app::kWorldController;
  if (controller != 0 && world != 0) {
    const app::WorldController& c = GuestRef<app::WorldController>(controller);
    // The clamp keeps the scan inside the worlds array whatever world_count says.
    const uint32_t n = std::min<uint32_t>(c.world_count, app::kWorldControllerWorldCapacity);
    for (uint32_t i = 0; i < n; ++i) {
      if (c.worlds[i] == world) return true;
    }
  }
  ORVIX_LOG_ERROR(app::WorldLog(), "{}: element {} was asked for with {:#x}, which is no world", loader, element, world);
  return false;
}

// Fetches element's block and places the stream's cursors on it; the block's size after its
// header word, 0 when there is none.
uint32_t NodeOpen(uint32_t element) {
  // The fetch stores the size through a guest address, so the local has to live in a guest stack
  // frame.
  bridge::GuestStackFrame frame;
  auto size = frame.Local<be<uint32_t>>();
  *size = 0;
  if (core::RegistryBlockFetch(*core::g_object_directory, element, size.address()) == 0) return 0;
  // A block of size 0 looks the same to callers as no block at all.
  return *size;
}

// What a listed count keeps of an array of room entries; the rest is logged.
uint32_t Kept(uint32_t count, uint32_t room, const char* what, uint32_t element) {
  // With 10 listed and room for 8 this returns 8; the caller still has to read past the other 2,
  // or the fields after them would be read from the wrong place.
  if (count <= room) return count;
  ORVIX_LOG_WARN(app::WorldLog(), "world element {}: {} {} listed, room for {}; the rest are passed over", element,
                 count, what, room);
  return room;
}

void SkipIds(core::LoadStream& s, uint32_t n) {
  // The loop ends as soon as the stream fails, so a count larger than the block does not keep it
  // running.
  for (uint32_t i = 0; i < n && s.ok(); ++i) s.Id();
}

// The first world named as the main one becomes the controller's, with a reference of its own.
void MainWorldTake(uint32_t controller, uint32_t world) {
  app::WorldController& c = GuestRef<app::WorldController>(controller);
  // Later worlds of the same name leave the held one alone.
  if (c.held_world != 0) return;
  c.held_world = world;
  W(world).ref_count = uint16_t(W(world).ref_count + 1);
  render::EngineFlushContainerState();
}

uint32_t TableCreate(uint32_t bytes, const char* what) {
  const uint32_t table = core::NewLockedZeroed(bytes);
  if (table == 0) ORVIX_LOG_ERROR(app::WorldLog(), "WorldHeaderLoad: no room for the controller's {}", what);
  return table;
}

// The controller's two tables, once for all worlds.
void ControllerTablesPrepare(uint32_t controller) {
  app::WorldController& c = GuestRef<app::WorldController>(controller);
  // tables_byte records that this step has run, not that the tables exist: it is also set when
  // keyed_tables_present is 0 or a table could not be made, and neither case is tried again.
  if (c.tables_byte != 0) return;
  const bool kept = c.keyed_tables_present != 0;
  c.alias_table = kept ? TableCreate(kControllerAliasTableBytes, "alias table") : 0;
  c.keyed_table = kept ? TableCreate(kControllerKeyedTableBytes, "keyed table") : 0;
  c.tables_byte = 1;
  c.alias_count = 0;
  c.keyed_count = 0;
}

void SoundWorldRecord(uint32_t element, uint32_t name) {
  const uint32_t manager = *sound::g_sound_manager;
  if (manager == 0) return;
  // Both words change under one hold of the lock, so code that takes the lock sees the element and
  // name of the same world.
  sound::SoundLockScope lock;
  sound::SoundManager& m = GuestRef<sound::SoundManager>(manager);
  m.world_node = element;
  m.world_name = name;
}

void HeaderLinksRead(core::LoadStream& s, uint32_t world) {
  WorldPartAcquire(s.Id(), world);
  // Cleared before the acquire, which is given this word as its slot; clearing it afterwards could
  // wipe the object.
  W(world).word332 = 0;
  const uint32_t linked = s.Id();
  W(world).word336 = linked;
  if (linked != kNoId) Acquire(linked, kPlain, 0, FieldAddress(world, W(world).word332));
  WorldPartAcquire(s.Id(), world);
}

void HeaderSectionsRead(core::LoadStream& s, uint32_t world, uint32_t element, uint32_t listed) {
  const uint32_t kept = Kept(listed, app::kWorldSectionCount, "acquired worlds", element);
  W(world).section_count = kept;
  // The sections are worlds themselves: they load through the header loader with kTopLevelWorld as
  // argument, and this world holds a counted reference to each.
  for (uint32_t i = 0; i < kept; ++i) {
    AcquireOfKind(s.Id(), kWorldHeaderKind, kCounted, kTopLevelWorld, FieldAddress(world, W(world).sections[i]));
  }
  SkipIds(s, listed - kept);
}

// The groups arrive through the registry; once the last has, they are sorted into their slots.
void HeaderGroupsRead(core::LoadStream& s, uint32_t world, uint32_t element, uint32_t listed) {
  const uint32_t kept = Kept(listed, kGroupSlotCount, "groups", element);
  // Posted ahead of the acquires it belongs to, and not at all when no group is kept.
  if (kept != 0) core::DeferredCallPostFor(kWorldHeaderKind, TARN_GUEST_ADDRESS(WorldGroupSlotsSort), kept, world, 0, 0, 0);
  for (uint32_t i = 0; i < kept; ++i) {
    // Group i goes into slot i whatever its own index is; WorldGroupSlotsSort corrects that.
    AcquireOfKind(s.Id(), characters::kObjectSetKind, kCounted, 0, FieldAddress(world, W(world).character_slots[i]));
  }
  SkipIds(s, listed - kept);
}

void HeaderChainRead(core::LoadStream& s, uint32_t world, uint32_t element, uint32_t listed) {
  const uint32_t kept = Kept(listed, app::kWorldChainIdCount, "chain ids", element);
  for (uint32_t i = 0; i < kept; ++i) W(world).chain_ids[i] = s.Id();
  SkipIds(s, listed - kept);
  W(world).chain_id_count = kept;
  // The chain is given the address of the ids inside the world, so they must be stored before this
  // call.
  if (kept != 0) types::DeferredAcquireChain(FieldAddress(world, W(world).chain_ids[0]), kept, 0, 0);
}

// Room for extra more entries of entry_size bytes in a world list, made before any of them is
// appended; false (logged, the list unchanged) when the heap cannot supply it.
bool ListReserve(uint32_t list, uint32_t extra, uint32_t entry_size, const char* loader) {
  app::WorldListRecord& l = GuestRef<app::WorldListRecord>(list);
  // The sum is 64 bits wide so that a large count cannot wrap. With 6 entries, 10 more and a
  // capacity of 8, wanted is 16 and the array grows to exactly 16.
  const uint64_t wanted = uint64_t(l.count) + extra;
  if (wanted <= l.capacity) return true;
  // Dividing the limit checks the byte size before it is multiplied out in 32 bits below.
  if (wanted > core::kMaxBlockBody / entry_size) {
    ORVIX_LOG_ERROR(app::WorldLog(), "{}: a list of {} entries cannot be held", loader, wanted);
    return false;
  }
  // The array may move here. Callers reserve before their loop because they hand out addresses of
  // single entries, which a move in the middle of the loop would leave pointing into the old
  // array.
  const uint32_t data = core::HeapReallocLocked(l.data, uint32_t(wanted) * entry_size);
  if (data == 0) {
    ORVIX_LOG_ERROR(app::WorldLog(), "{}: no room for {} entries", loader, wanted);
    return false;
  }
  l.data = data;
  l.capacity = uint32_t(wanted);
  return true;
}

// Valid only right after a successful push, since a count of 0 would wrap. With data 0x1000, 3
// entries and a size of 4 it gives 0x1008.
uint32_t LastEntry(uint32_t list, uint32_t entry_size) {
  const app::WorldListRecord& l = GuestRef<app::WorldListRecord>(list);
  return l.data + (l.count - 1) * entry_size;
}

// The colour record at slot, made when there is none yet.
bool ColourRecordEnsure(be<uint32_t>& slot) {
  // A record left by an earlier load is kept and not set up again.
  if (slot != 0) return true;
  const uint32_t record = core::NewLocked(sizeof(app::WorldColourRecord));
  if (record == 0) {
    ORVIX_LOG_ERROR(app::WorldLog(), "WorldSectionLoad: no room for a colour record");
    return false;
  }
  scene::RecordSetupA(record);
  // The slot is filled only after the setup, so it never names a record that has not been set up.
  slot = record;
  return true;
}

void SectionValuePairsRead(core::LoadStream& s, uint32_t world, uint32_t element) {
  const uint32_t listed = s.U8();
  const uint32_t kept = Kept(listed, app::kWorldSourceCount, "value pairs", element);
  W(world).second_source_count = int32_t(kept);
  // The loop covers the listed pairs, not just the kept ones: id and value are read for each, so
  // the texture id that follows is found at its place. With room for 8 and 10 listed, pairs 8 and
  // 9 are read and dropped.
  for (uint32_t i = 0; i < listed; ++i) {
    const uint32_t id = s.Id();
    const float value = s.F32();
    if (i >= kept) continue;
    app::WorldSourceEntry& pair = W(world).second_sources[i];
    AcquireOfKind(id, kGameObjectLoadKind, kPlain, 0, FieldAddress(world, pair.object));
    pair.radius = value;
  }
}

}  // namespace

// Returns the new world, or 0 when the block, the controller or the world itself cannot be had.
// The reads below follow the block's layout, so their order must not change.
uint32_t WorldHeaderLoad(uint32_t element, uint32_t argument) {
  const uint32_t controller = *app::kWorldController;
  const uint32_t dir = *core::g_object_directory;
  const core::IdRegistryEntry* entry = dir != 0 ? core::DirectoryEntry(dir, element) : nullptr;
  // The block first: a world made before finding there is none would stay registered, unowned.
  if (controller == 0 || entry == nullptr || NodeOpen(element) == 0) {
    ORVIX_LOG_ERROR(app::WorldLog(), "WorldHeaderLoad: element {} has no block or no controller to join", element);
    return 0;
  }
  // The world's name is the id in the directory entry; element only finds that entry.
  const uint32_t name = entry->id;
  const uint32_t world = app::WorldCreate(argument == kTopLevelWorld ? 1 : 0);
  if (world == 0) return 0;
  W(world).data_word = name;
  if (name == kMainWorldName) MainWorldTake(controller, world);
  ControllerTablesPrepare(controller);
  // Only a world that is not top level is reported to the sound manager.
  if (argument != kTopLevelWorld) SoundWorldRecord(element, name);

  core::LoadStream s = core::LoadStream::Open(dir);
  HeaderLinksRead(s, world);
  const uint32_t sections = s.U16();
  const uint16_t groups = s.U16();
  // The element gets its object before the sections and groups are acquired, so a lookup of the
  // element during those acquires finds this world.
  core::RegistryEntrySetObject(dir, element, world);
  // The group word carries a flag besides its count. When the flag is set the groups count as 0,
  // and no group ids are read or skipped.
  const bool excluded = (groups & kHeaderSlotMaskExcluded) != 0;
  W(world).slot_mask_excluded = excluded ? 1 : 0;
  HeaderSectionsRead(s, world, element, sections);
  HeaderGroupsRead(s, world, element, excluded ? 0 : groups);
  const uint32_t chain = s.U16();
  // The two counts stand together, but the ids of the second come first: they are passed over
  // before the chain ids are read.
  const uint32_t skipped = s.U16();
  SkipIds(s, skipped);
  HeaderChainRead(s, world, element, chain);
  // One more id closes the header; it is read only to move past it before the commit.
  s.Id();
  s.Commit();
  return world;
}
TARN_GUEST_FUNCTION(WorldHeaderLoad);

// Returns the address of the world's area_list even if nothing was added, and 0 only for an
// argument that is not a known world.
uint32_t WorldObjectListLoad(uint32_t element, uint32_t world) {
  if (!WorldArgumentKnown(world, element, "WorldObjectListLoad")) return 0;
  const uint32_t vector = FieldAddress(world, W(world).area_list);
  if (NodeOpen(element) == 0) return vector;
  core::LoadStream s = core::LoadStream::Open();
  // The block stores no count: the ids left in it are the list.
  const uint32_t n = s.ids_left();
  if (!ListReserve(vector, n, sizeof(uint32_t), "WorldObjectListLoad")) return vector;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t id = s.Id();
    // The entry is pushed as 0 first, so that the acquire has a slot to fill.
    if (!app::GrowVectorPush(vector, 0)) break;
    // The entries are counted records (the area objects and link tables): the world's passes
    // release and mark them as such.
    AcquireOfKind(id, kCountedRecord40Kind, kPlain, 0, LastEntry(vector, sizeof(uint32_t)));
  }
  s.Commit();
  return vector;
}
TARN_GUEST_FUNCTION(WorldObjectListLoad);

// Appends the block's game objects to the world's placed_list, each with a counted reference,
// unlike the entries of area_list, which take none.
uint32_t WorldLoader1DEC(uint32_t element, uint32_t world) {
  if (!WorldArgumentKnown(world, element, "WorldLoader1DEC")) return 0;
  // The list is the loaded record: the world's destroy takes its entry out of the registry, so that
  // the world's next load fills its new list.
  const uint32_t list = FieldAddress(world, W(world).placed_list);
  const uint32_t size = NodeOpen(element);
  // The division drops a partial unit: a block of kObjectListHeadUnits + 3 units and a few bytes
  // gives n = 3.
  const uint32_t units = size / kObjectListUnitBytes;
  // A block of less than one unit lists nothing (the count would wrap).
  uint32_t n = units > kObjectListHeadUnits ? units - kObjectListHeadUnits : 0;
  if (n == 0) return list;
  core::LoadStream s = core::LoadStream::Open();
  s.Skip(kObjectListSkipBytes);
  // Each listed object takes one id and one u16, so both supplies limit the count. With 10 listed,
  // 7 ids left and 12 bytes left, n becomes 6.
  const uint32_t held = std::min<uint32_t>(s.ids_left(), s.bytes_left() / sizeof(uint16_t));
  if (n > held) {
    ORVIX_LOG_WARN(app::WorldLog(), "WorldLoader1DEC: element {} lists {} objects, its block holds {}", element, n,
                   held);
    n = held;
  }
  // Room is made for all n, though entries of other kinds are passed over below and leave part of
  // it free.
  if (!ListReserve(list, n, sizeof(app::WorldListPair), "WorldLoader1DEC")) return list;
  for (uint32_t i = 0; i < n; ++i) {
    // The id is read before the kind is tested, so a passed-over entry still uses up both of its
    // fields.
    const uint32_t id = s.Id();
    // The kind the list gives picks the game objects; the registry's entry must agree.
    if (s.U16() != kGameObjectLoadKind) continue;
    if (!app::GrowVectorPushPair(list, 0, 0)) break;
    AcquireOfKind(id, kGameObjectLoadKind, kCounted, 0, LastEntry(list, sizeof(app::WorldListPair)));
  }
  s.Commit();
  return list;
}
TARN_GUEST_FUNCTION(WorldLoader1DEC);

// Fills the world's lighting block in place. A missing block or colour record is logged and the
// address of the lighting is still returned.
uint32_t WorldSectionLoad(uint32_t element, uint32_t world) {
  if (!WorldArgumentKnown(world, element, "WorldSectionLoad")) return 0;
  const uint32_t lighting = FieldAddress(world, W(world).lighting);
  if (NodeOpen(element) == 0) {
    ORVIX_LOG_ERROR(app::WorldLog(), "WorldSectionLoad: element {} has no block", element);
    return lighting;
  }
  core::LoadStream s = core::LoadStream::Open();
  app::WorldLightingBlock& l = W(world).lighting;
  // The section words keep the stream's byte order.
  s.CopyBytes(FieldAddress(world, l.ambient_colour), sizeof(uint32_t));
  // The refresh runs on every load, for a record that was already there too.
  if (ColourRecordEnsure(l.colour)) scene::RecordRefreshB(l.colour);
  // The mirror record needs the first one as its source, and starts as a full copy of it.
  if (l.colour != 0 && ColourRecordEnsure(l.mirror_colour)) {
    orvix::console::GuestMemcpy(l.mirror_colour, l.colour, sizeof(app::WorldColourRecord));
  }
  SectionValuePairsRead(s, world, element);
  l.texture_id = s.Id();
  // The lighting keeps only the id; the reference is counted, but no field receives the object.
  AcquireUnlessNone(l.texture_id, kCounted, 0);
  for (auto& pair : l.pairs) {
    // Each pair is a raw word followed by an id, and only the id may be absent.
    s.CopyBytes(FieldAddress(world, pair[0]), sizeof(uint32_t));
    pair[1] = s.Id();
    AcquireUnlessNone(pair[1], kCounted, 0);
  }
  s.Commit();
  return lighting;
}
TARN_GUEST_FUNCTION(WorldSectionLoad);

// Sorts in place by swapping: each swap puts one group into the slot of its own index, so the loop
// ends after at most kGroupSlotCount swaps. Groups of index 2, 0, 1 become 1, 0, 2, then 0, 1, 2.
// An empty slot moved into place i ends the work on that slot.
void WorldGroupSlotsSort(uint32_t world) {
  be<uint32_t>* slots = W(world).character_slots;
  for (uint32_t i = 0; i < kGroupSlotCount; ++i) {
    while (slots[i] != 0) {
      const uint32_t group = slots[i];
      const uint32_t j = GuestRef<characters::ObjectSet>(group).flags;
      if (j == i) break;
      // The range test stands first because j indexes the slots. Without the duplicate test, two
      // groups of one index would swap with each other forever.
      const bool duplicate = j < kGroupSlotCount && slots[j] != 0 &&
                             GuestRef<characters::ObjectSet>(slots[j]).flags == j;
      if (j >= kGroupSlotCount || duplicate) {
        if (duplicate) {
          ORVIX_LOG_WARN(app::WorldLog(), "WorldGroupSlotsSort: world {:#x} holds two groups of index {}", world, j);
        }
        // The slot is emptied before the release, so the world no longer names a group whose
        // reference it gives up.
        slots[i] = 0;
        characters::RefCounted16ReleaseKB(group);
        break;
      }
      slots[i] = uint32_t(slots[j]);
      slots[j] = group;
    }
  }
}
TARN_GUEST_FUNCTION(WorldGroupSlotsSort);

// The kind and loader names do not pair up: kWorldObjectListKind is served by WorldLoader1DEC,
// which fills placed_list, and kWorldEntryVectorKind by WorldObjectListLoad, which fills
// area_list.
void WorldLoadersRegister(uint32_t table) {
  core::ResourceHandlerRegister(table, kWorldHeaderKind, TARN_GUEST_ADDRESS(WorldHeaderLoad));
  core::ResourceHandlerRegister(table, kWorldObjectListKind, TARN_GUEST_ADDRESS(WorldLoader1DEC));
  core::ResourceHandlerRegister(table, kWorldEntryVectorKind, TARN_GUEST_ADDRESS(WorldObjectListLoad));
  core::ResourceHandlerRegister(table, kWorldSectionKind, TARN_GUEST_ADDRESS(WorldSectionLoad));
}

}  // namespace tarn::objects
