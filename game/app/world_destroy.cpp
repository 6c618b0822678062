/*
 * Takes a world record apart in a fixed order and frees the record last. WorldDestroy first
 * removes the world from the controller, then runs labelled, timed sections with a few plain frees
 * between them; they reach the record through its guest address, so it has to stay valid up to the
 * final free. Device slots and sounds go while the object lists are still filled,
 * WorldObjectsRelease then empties those lists, and their storage is freed after that. Child
 * worlds recurse into WorldDestroy with final_destroy 0, which skips SharedStateSection for them.
 */
#include "game/app/world_destroy.h"

#include <algorithm>
#include <cstddef>

#include "bridge/guest_function.h"
#include "bridge/guest_global.h"
#include "game/core/step_order_log.h"
#include "game/app/time_stamp_table.h"
#include "game/app/world_activation.h"
#include "game/app/world_band_lists.h"
#include "game/app/world_controller.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_record.h"
#include "game/app/world_switch.h"
#include "game/app/world_views.h"
#include "game/characters/character_services.h"
#include "game/characters/object_sets.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/core/shape_manager.h"
#include "game/objects/bounds_manager.h"
#include "game/objects/game_frame_update.h"
#include "game/objects/game_object.h"
#include "game/objects/counted_record40.h"
#include "game/objects/object_release.h"
#include "game/objects/object_services.h"
#include "game/objects/sound_emitter.h"
#include "game/objects/sound_records.h"
#include "game/physics/view_slot_record.h"
#include "game/render/device_lock.h"
#include "game/render/engine_services.h"
#include "game/render/frame_hooks.h"
#include "game/render/marks/mark_pool.h"
#include "game/render/render_object.h"
#include "game/render/render_system.h"
#include "game/render/text_mesh_state.h"
#include "game/scene/meshgroups/mesh_group_list.h"
#include "game/scene/query_channels.h"
#include "game/sound/sound_frame.h"
#include "game/sound/sound_front_end.h"
#include "game/ui/natives/interface_item_content.h"
#include "orvix/console/memory_routines.h"

namespace tarn::app {

using core::GuestRef;
using objects::GameObject;
using orvix::be;
using Bits = objects::ObjectTypeBits;
using State = objects::ObjectStateBits;
using Flags = objects::ObjectFlagBits;

namespace {

// The value indexes both kLabelTexts and the label storage, so a new entry has to go before
// kLabelCount and get its text at the same position. kLabelDevice is 1 and picks "world device".
enum DestroyLabel : uint32_t {
  kLabelWhole, kLabelDevice, kLabelSounds, kLabelShared, kLabelObjects, kLabelChildren, kLabelListStorage,
  kLabelTextures, kLabelBuffer, kLabelSoundFrame, kLabelOwnObjects, kLabelReferences, kLabelPhysics, kLabelCount
};
struct DestroyLabels {
  TimeStampLabel labels[kLabelCount];
};
bridge::PlacedGuestGlobal<DestroyLabels> g_destroy_labels{"app.world_destroy_labels"};

constexpr const char* kLabelTexts[kLabelCount] = {
    "world destroy", "world device", "world sounds", "world shared state", "world objects", "world children",
    "world list storage", "world textures", "world buffer", "world sound frame", "world own objects",
    "world references", "world physics"};

uint32_t Label(DestroyLabel label) {
  return TimeStampLabelWrite(g_destroy_labels->labels[label],
                             g_destroy_labels.address() + label * uint32_t(sizeof(TimeStampLabel)),
                             kLabelTexts[label]);
}

constexpr uint8_t kSoundObjectKind = 4;
constexpr uint32_t kNoTexture = 0xFFFFFFFF;

WorldRecord& W(uint32_t world) { return GuestRef<WorldRecord>(world); }
// Turns a host reference back into a guest address by its distance from the record's start, so
// list has to be a member of this same world's record. A list 64 bytes into the record gives world
// + 64.
uint32_t ListAt(uint32_t world, const WorldListRecord& list) {
  return world + uint32_t(reinterpret_cast<const uint8_t*>(&list) - reinterpret_cast<const uint8_t*>(&W(world)));
}

void FreeIfSet(be<uint32_t>& block) {
  if (block != 0) core::HeapFreeLocked(block);
  block = 0;
}

// Count, tagged count and the sweep words 0; storage and capacity kept.
void ListEmpty(WorldListRecord& list) {
  list.tagged_count = 0;
  list.count = 0;
  list.sweep_read = 0;
  list.sweep_write = 0;
  list.tagged_below_write = 0;
}

void ListStorageFree(WorldListRecord& list) {
  if (list.capacity == 0) return;
  FreeIfSet(list.data);
  list.capacity = 0;
}

// Every live object of list (entries of entry_size bytes) handed to leave, then released.
template <typename Leave>
void ReleaseEach(uint32_t list, uint32_t entry_size, Leave&& leave) {
  // The count is taken once, but the data address is read again for each entry, so the walk
  // follows the storage if leave or the release replaces it. Count 0 makes no pass.
  const uint32_t count = WorldListReadableCount(list);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t object = GuestRef<be<uint32_t>>(GuestRef<WorldListRecord>(list).data + i * entry_size);
    if (object == 0 || (object & kWorldListTag) != 0) continue;
    GameObject& o = GuestRef<GameObject>(object);
    // leave and CharacterIdGiveBack both use the object, so they come before the release, which
    // may free it.
    leave(object, o);
    CharacterIdGiveBack(o);
    objects::GameObjectRelease(object, 0);
  }
}

void ShownLeave(uint32_t, GameObject& o) {
  const uint32_t node = (o.type & Bits::kRenderObject) ? uint32_t(o.render) : 0;
  ShownObjectLeave(o, node);
  const uint32_t chains = *core::g_shape_manager_instance;
  if (node != 0 && chains != 0) render::ChainClear(chains, GuestRef<render::RenderObject>(node).shape_chain);
  o.view_index = kNoBandIndex;
}

// The slots the purge keeps hold active views, which live on in the world a switch handed them
// to: each slot gives up its objects and its lists' storage, never its view.
void ViewSlotsLeave(uint32_t world) {
  const WorldRecord& w = W(world);
  if (w.view_slots.data == 0) return;
  const uint32_t count = std::min<uint32_t>(w.view_slots.count, w.view_slots.capacity);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t slot = W(world).view_slots.data + i * uint32_t(sizeof(ViewSlotRecord));
    // With the view zeroed first, the record release finds none to drop; left set, it could take
    // down a view that another world now uses.
    GuestRef<ViewSlotRecord>(slot).view = 0;
    physics::ViewSlotRecordRelease(slot);
  }
}

// The purge and ViewSlotsLeave both work on the view slots, so the array's storage is freed after
// them; freed earlier, the slots' objects and lists could no longer be reached.
void DeviceSection(uint32_t world) {
  render::DeviceLockEnter();
  ui::TextureBindingListClear();
  core::StepOrderLogStep("DeviceUnbindAll");
  render::DeviceUnbindAll();
  render::DeviceLockLeave();
  render::ChannelTableRecord& channels = *render::g_channel_table_record;
  channels.flags[0] = channels.flags[1] = 0;
  WorldViewSlotsPurge(world);
  if (channels.table != 0) scene::ChannelTableResetAll(channels.table);
  ViewSlotsLeave(world);
  WorldRecord& w = W(world);
  for (core::ByteArray* array : {&w.view_slots, &w.free_view_slots}) {
    FreeIfSet(array->data);
    array->capacity = array->count = 0;
  }
  FreeIfSet(w.hud_passes.data);
  w.hud_passes.capacity = w.hud_passes.count = 0;
  for (be<uint32_t>* record : {&w.render_record_a, &w.render_record_b}) {
    if (*record != 0) render::RefCounted16ReleasePlain(*record);
    *record = 0;
  }
}

// Walks the active list, so it has to run before WorldObjectsRelease empties that list. The lock
// is held for the whole walk, and the manager is read after it is taken.
void SoundsSection(uint32_t world) {
  const sound::SoundLockScope lock;
  const uint32_t manager = *sound::g_sound_manager;
  WorldListForEachPair(ListAt(world, W(world).active_list), [manager](uint32_t object, uint32_t) {
    const GameObject& o = GuestRef<GameObject>(object);
    if ((o.type & Bits::kSoundRecord) == 0) return;
    if (o.kind == kSoundObjectKind && (o.type & Bits::kExtension) && o.ext != 0 && manager != 0) {
      const uint32_t emitter = GuestRef<objects::ObjectExtension>(o.ext).sound_emitter;
      const uint32_t record = emitter != 0 ? uint32_t(GuestRef<objects::SoundEmitter>(emitter).record_b) : 0;
      if (record != 0 && GuestRef<objects::StreamRecord264>(record).started != 0) {
        sound::SoundRecordFree(manager, record, object);
      }
    }
    if (manager != 0) sound::SoundUpdateAll(manager, object, 0, 0, sound::kSoundStopFadeTime);
  });
}

// Works on globals rather than on one world's record, which is why WorldDestroy runs it just for a
// final destroy: a child's destruction could otherwise wipe state that the remaining worlds still
// use.
void SharedStateSection() {
  // The bounds manager forgets the world's objects: no slots, no endpoints, no pair bits.
  if (const uint32_t manager = *objects::g_bounds_manager; manager != 0) {
    objects::BoundsManager& m = core::GuestRef<objects::BoundsManager>(manager);
    m.endpoint_count = 0;
    m.object_slots = 0;
    m.lowest_free = objects::kBoundsNoFreeSlot;
    if (m.pair_bits != 0) orvix::console::GuestMemset(m.pair_bits, 0, m.pair_bits_size);
  }
  characters::PhysicsCounterRecord& physics = *characters::g_physics_counter_record;
  physics.counters[0] = physics.counters[1] = 0;
  if (*sound::g_sound_manager != 0) sound::SoundFrameUpdate();
}

// The parent drops one reference per child entry and destroys a child when it held the last one: a
// count of 2 becomes 1 and the child lives on, a count of 1 becomes 0 and it goes. The count is
// lowered before the call because WorldDestroy frees the child's record.
void ChildrenSection(uint32_t world, uint32_t timing) {
  WorldRecord& w = W(world);
  const uint32_t sections = std::min<uint32_t>(w.section_count, kWorldSectionCount);
  for (uint32_t i = 0; i < sections; ++i) {
    const uint32_t child = W(world).sections[i];
    if (child == 0) continue;
    WorldRecord& c = W(child);
    const uint16_t count = c.ref_count;
    c.ref_count = uint16_t(count - 1);
    if (count == 1) WorldDestroy(child, timing, 0);
  }
  for (be<uint32_t>& slot : W(world).character_slots) {
    if (slot != 0) characters::RefCounted16ReleaseKB(slot);
    slot = 0;
  }
}

void ListStorageSection(WorldRecord& w) {
  // placed_list and area_list are left out here: OwnObjectsSection and ReferencesSection still
  // need their entries and free their storage later.
  for (WorldListRecord& list : w.activity_bands) ListStorageFree(list);
  for (WorldListRecord& list : w.view_bands) ListStorageFree(list);
  for (WorldListRecord& list : w.kind_lists) ListStorageFree(list);
  // The registration and script lists own storage too; nothing else frees it.
  for (WorldListRecord* list : {&w.active_list, &w.dormant_list, &w.shown_list, &w.hidden_list,
                                &w.registration_list, &w.script_list}) {
    ListStorageFree(*list);
  }
}

// Gives back one reference on the object the directory holds under id. The unset id, a lacking
// directory, an unknown id and an entry with no object all end without a release.
void TextureRelease(uint32_t id) {
  const uint32_t dir = *core::g_object_directory;
  if (id == kNoTexture || dir == 0) return;
  const int32_t element = core::DirectoryFindId(dir, id);
  if (element == core::kIdHashNotFound) return;
  const core::IdRegistryEntry* entry = core::DirectoryEntry(dir, uint32_t(element));
  if (entry != nullptr && entry->object != 0) render::RefCounted16ReleaseG(entry->object);
}

void TexturesSection(WorldRecord& w) {
  TextureRelease(w.lighting.texture_id);
  for (const auto& pair : w.lighting.pairs) TextureRelease(pair[1]);
  render::TextMeshStyleClear();
}

// The world and its three embedded records leave the registry's address index.
void Unregister(uint32_t world) {
  const uint32_t dir = *core::g_object_directory;
  // The world's own address is the test for the whole group: if it is not indexed, the three
  // embedded records are not looked up either. After that each address is searched for separately,
  // and a lacking one skips just itself.
  if (dir == 0 || core::DirectoryFindObject(dir, world) == core::kIdHashNotFound) return;
  for (const size_t offset : {size_t{0}, offsetof(WorldRecord, placed_list), offsetof(WorldRecord, area_list),
                              offsetof(WorldRecord, lighting)}) {
    const uint32_t address = world + uint32_t(offset);
    const int32_t element = core::DirectoryFindObject(dir, address);
    if (element == core::kIdHashNotFound) continue;
    const core::IdRegistryEntry* entry = core::DirectoryEntry(dir, uint32_t(element));
    if (entry != nullptr && entry->object != 0) core::RegistryReleaseIndex(dir, uint32_t(element));
  }
}

void PlainBlocksFree(uint32_t world) {
  WorldRecord& w = W(world);
  FreeIfSet(w.lighting.colour);
  FreeIfSet(w.lighting.mirror_colour);
  if (w.short_array.data != 0) {
    FreeIfSet(w.short_array.data);
    w.short_array.capacity = w.short_array.count = 0;
  }
  // The index is searched by address, so the entries must go before the record's memory is freed
  // and can be handed out again.
  Unregister(world);
}

void OwnObjectsSection(uint32_t world) {
  ReleaseEach(ListAt(world, W(world).placed_list), kPairEntry, [](uint32_t, GameObject&) {});
  WorldListRecord& list = W(world).placed_list;
  ListEmpty(list);
  ListStorageFree(list);
}

void ReferencesSection(uint32_t world) {
  WorldListRecord& list = W(world).area_list;
  const uint32_t count = WorldListReadableCount(ListAt(world, list));
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t record = GuestRef<be<uint32_t>>(W(world).area_list.data + i * kWordEntry);
    if (record == 0 || (record & kWorldListTag) != 0) continue;
    objects::RefCounted16ReleaseH(record);
  }
  ListEmpty(list);
  ListStorageFree(list);
}

void OwnedBlocksFree(uint32_t world) {
  WorldRecord& w = W(world);
  FreeIfSet(w.hide_requests.data);
  w.hide_requests.capacity = w.hide_requests.count = 0;
  FreeIfSet(w.deferred_activations);
  w.deferred_activation_capacity = 0;
  w.deferred_activation_count = 0;
}

// The mesh groups go while their members are alive: the objects' release below may free them, and
// the destroy makes every member's render object forget its group.
void MeshGroupsFree(uint32_t world) {
  if (W(world).batch_mesh == 0) return;
  scene::MeshGroupListDestroy(W(world).batch_mesh);
  FreeIfSet(W(world).batch_mesh);
}

}  // namespace

// One release per list entry: an object on both the active and the shown list is released twice
// here, once for each. A list is walked while filled and then emptied, so a second call does not
// release the same entries again.
void WorldObjectsRelease(uint32_t world) {
  W(world).entered = 0;
  const uint32_t shown = ListAt(world, W(world).shown_list);
  ReleaseEach(shown, kPairEntry, ShownLeave);
  ListEmpty(W(world).shown_list);
  if (W(world).active_list.capacity != 0) {
    ReleaseEach(ListAt(world, W(world).active_list), kPairEntry, [world](uint32_t object, GameObject& o) {
      ObjectDeactivate(world, object);
      o.activity_index = kNoBandIndex;
    });
    ListEmpty(W(world).active_list);
  }
  for (uint32_t band = 0; band < kWorldBandCount; ++band) {
    ReleaseEach(ListAt(world, W(world).activity_bands[band]), kWordEntry,
                [](uint32_t, GameObject& o) { o.activity_index = kNoBandIndex; });
    ListEmpty(W(world).activity_bands[band]);
  }
  for (uint32_t band = 0; band < kWorldBandCount; ++band) {
    ReleaseEach(ListAt(world, W(world).view_bands[band]), kWordEntry,
                [](uint32_t, GameObject& o) { o.view_index = kNoBandIndex; });
    ListEmpty(W(world).view_bands[band]);
  }
  ReleaseEach(ListAt(world, W(world).dormant_list), kWordEntry, [](uint32_t object, GameObject& o) {
    // Just the dormant bit is taken out; the rest of the state passes through unchanged. With the
    // bit cleared, an object that outlives this world no longer claims a place on its dormant
    // list.
    objects::SetObjectFlags(object, uint16_t(o.state & ~State::kDormant));
    o.activity_index = kNoBandIndex;
  });
  ListEmpty(W(world).dormant_list);
  ReleaseEach(ListAt(world, W(world).hidden_list), kWordEntry, [](uint32_t object, GameObject& o) {
    objects::SetObjectFlags(object, uint16_t(o.state & ~State::kHidden));
    o.view_index = kNoBandIndex;
  });
  ListEmpty(W(world).hidden_list);
  // The kind lists hold addresses that the rebuilds copy from other lists without taking a
  // reference, so they are emptied with no release.
  for (WorldListRecord& list : W(world).kind_lists) ListEmpty(list);
}
TARN_GUEST_FUNCTION(WorldObjectsRelease);

void WorldDestroy(uint32_t world, uint32_t timing, uint8_t final_destroy) {
  if (world == 0) return;
  const TimedSection whole(timing, Label(kLabelWhole), true);
  characters::g_id_tables_record->world_flag = 0;
  // Taken off the controller first, so that the controller no longer lists a world that is half
  // torn down.
  if (const uint32_t controller = *kWorldController; controller != 0) WorldControllerRemove(controller, world);
  {
    const TimedSection section(timing, Label(kLabelDevice), false);
    DeviceSection(world);
  }
  {
    const TimedSection section(timing, Label(kLabelSounds), false);
    SoundsSection(world);
  }
  if (final_destroy != 0) {
    const TimedSection section(timing, Label(kLabelShared), false);
    SharedStateSection();
  }
  {
    const TimedSection section(timing, Label(kLabelObjects), false);
    MeshGroupsFree(world);
    WorldObjectsRelease(world);
  }
  {
    const TimedSection section(timing, Label(kLabelChildren), false);
    ChildrenSection(world, timing);
  }
  FreeIfSet(W(world).map_tree);
  {
    const TimedSection section(timing, Label(kLabelListStorage), false);
    ListStorageSection(W(world));
  }
  {
    const TimedSection section(timing, Label(kLabelTextures), false);
    TexturesSection(W(world));
  }
  {
    const TimedSection section(timing, Label(kLabelBuffer), false);
    WorldRecord& w = W(world);
    // The flag tells whether the buffer belongs to this world; one that is merely borrowed is
    // forgotten without a free.
    if (w.buffer_owned != 0 && w.owned_buffer != 0) core::HeapFreeLocked(w.owned_buffer);
    w.owned_buffer = 0;
    w.buffer_owned = 0;
  }
  PlainBlocksFree(world);
  {
    const TimedSection section(timing, Label(kLabelSoundFrame), false);
    // A final destroy has already run this update once in SharedStateSection; for a child world it
    // is the first in its own destruction.
    if (*sound::g_sound_manager != 0) sound::SoundFrameUpdate();
  }
  {
    const TimedSection section(timing, Label(kLabelOwnObjects), false);
    OwnObjectsSection(world);
  }
  {
    const TimedSection section(timing, Label(kLabelReferences), false);
    ReferencesSection(world);
  }
  OwnedBlocksFree(world);
  {
    const TimedSection section(timing, Label(kLabelPhysics), false);
    core::StepOrderLogStep("PhysicsWorldReset", world, final_destroy);
    characters::PhysicsWorldReset(world, final_destroy);
  }
  // The outer timed section is still open here and closes on return; it was built from the timing
  // table and a label, so it does not depend on the record.
  core::HeapFreeLocked(world);
}
TARN_GUEST_FUNCTION(WorldDestroy);

}  // namespace tarn::app
