/*
 * Creates the shared records of the physics world and the characters, stores their guest addresses
 * in globals and registers load and link handlers by resource kind. Registration goes through the
 * resource registry, so that has to exist before the set-up steps run. The release functions free
 * records and put 0 back in their globals, the value that stands for a missing record throughout.
 * The mark functions hand the collector these globals as roots and relocate them in place, so an
 * address copied out of a global must not be kept across a collection.
 */
#include "game/characters/engine_setup.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/characters/character_side_record.h"
#include "game/characters/playback/anim_manager.h"
#include "game/characters/playback/anim_manager_gc.h"
#include "game/characters/playback/anim_relocation.h"
#include "game/characters/playback/node_orient.h"
#include "game/characters/triple_list.h"
#include "game/characters/variant_records.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/resource_registry.h"
#include "game/objects/bounds_manager.h"
#include "game/objects/anim_sets.h"
#include "game/objects/creation/anim_sequences.h"
#include "game/objects/creation/entry_arrays.h"
#include "game/objects/creation/entry_load_0dec.h"
#include "game/objects/creation/five_array_record.h"
#include "game/objects/creation/param_records.h"
#include "game/objects/param_def.h"
#include "game/objects/world_loaders.h"
#include "game/physics/entry_load_0c6d.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_rep.h"
#include "game/physics/physics_system.h"
#include "orvix/console/heaps.h"

namespace tarn::characters {

bridge::PlacedGuestGlobal<be<uint32_t>> g_physics_entry_set{"characters.physics_entry_set"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_physics_buffer_record{"characters.physics_buffer_record"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_character_manager{"characters.character_manager"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_merge_table{"characters.merge_table"};

namespace {

// The default set: its first variant gets a collision-mesh shape entry in front of its own.
uint32_t PhysicsEntrySetCreate() {
  const uint32_t set = physics::Entry20ArrayCreate(1);
  physics::BodyDefinition* d = core::GuestRecordOrNull<physics::BodyDefinition>(set);
  // A failed creation is passed on as it is, and the caller stores it in the global.
  if (d == nullptr) return set;
  if (d->variant_count != 0) {
    const uint32_t variant = d->variants;
    physics::Entry12ArrayInsertFront(variant);
    // The shape entries are read only after the insertion, so the first one is the new entry. Read
    // earlier, the flag would land on the variant's own entry.
    const physics::BodyVariant* v = core::GuestRecordOrNull<physics::BodyVariant>(variant);
    physics::ShapeDescriptorEntry* first =
        v != nullptr && v->shape_count != 0 ? core::GuestRecordOrNull<physics::ShapeDescriptorEntry>(v->shape_entries)
                                            : nullptr;
    if (first != nullptr) first->flags |= physics::ShapeDescriptorFlags::kMesh;
  }
  // Counts the global as one user of the set; PhysicsWorldRelease gives it back through
  // BodyDefinitionRelease.
  d->user_count = d->user_count + 1;
  return set;
}

uint32_t MergeBlockCreate(uint16_t capacity) {
  // The memory comes zeroed, so count and first start at 0 and only the capacity needs writing. A
  // capacity of 64 takes 6 + 64 * 20 = 1286 bytes. With no room the result is 0.
  const uint32_t block = core::NewLockedZeroed(MergeBlockBytes(capacity));
  if (block != 0) core::GuestRef<MergeBlock>(block).capacity = capacity;
  return block;
}

}  // namespace

void LoadHandlerRegister(uint16_t kind, uint32_t handler) {
  core::ResourceHandlerRegister(core::HandlerTable::kLoad, kind, handler);
}

void LinkHandlerRegister(uint16_t kind, uint32_t handler) {
  core::ResourceHandlerRegister(core::HandlerTable::kLink, kind, handler);
}

void ObjectLoadHandlersRegister() {
  const uint32_t registry = *core::g_resource_registry;
  if (registry == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "no resource registry: the world loaders are not registered");
    return;
  }
  // The world loaders get the address of the load table itself, which is why the registry is
  // checked here and not left to LoadHandlerRegister.
  objects::WorldLoadersRegister(core::ResourceHandlerTableAddress(registry, core::HandlerTable::kLoad));
}

// The command list comes from the run-time allocator, outside the collector's reach; the system
// is created by its own start-up.
void PhysicsWorldSetup() {
  LoadHandlerRegister(objects::kEntryArrayKind, TARN_GUEST_ADDRESS(EntryArrayLoad));
  LoadHandlerRegister(objects::kParamRecordKind, TARN_GUEST_ADDRESS(ParamRecordLoad));
  // An existing list is kept. When the allocation fails the global stays 0, so a later run tries
  // again.
  if (*physics::g_physics_command_list == 0u) {
    const uint32_t list = orvix::console::GuestOperatorNew(sizeof(physics::PhysicsCommandList));
    if (list != 0) {
      physics::PhysicsCommandList& l = core::GuestRef<physics::PhysicsCommandList>(list);
      // Each field is set here because the list does not come from the zeroing allocator;
      // defer_build_commands is the one flag that starts at 1.
      l.recording = 0;
      l.saved_recording = 0;
      l.busy = 0;
      l.defer_build_commands = 1;
      l.words = core::U32Vector{};
    }
    *physics::g_physics_command_list = list;
  }
  if (*physics::g_physics_system == 0u) {
    *physics::g_physics_system = physics::PhysicsSystemCreate(physics::kActorPoolSlots, physics::kShapePoolSlots,
                                                              physics::kElementPoolSlots);
  }
  *g_physics_entry_set = PhysicsEntrySetCreate();
  if (*g_physics_buffer_record == 0u) {
    // The lock is held until the record is in its global, so the allocation and the store are one
    // step for other users of the heap lock.
    core::HeapLockScope lock;
    const uint32_t buffer = core::HeapNew(sizeof(PhysicsBufferRecord));
    // Only the count is set. The 2832 bytes before it are left as allocated and mean nothing while
    // the count is 0.
    if (buffer != 0) core::GuestRef<PhysicsBufferRecord>(buffer).record_count = 0;
    *g_physics_buffer_record = buffer;
  }
}
TARN_GUEST_FUNCTION(PhysicsWorldSetup);

void PlaybackManagerStartup() {
  // The three kinds each get a loader and a link handler, and they are registered before the
  // records are made, so a failed allocation below does not affect them.
  LoadHandlerRegister(objects::kAnimSequencePartType, TARN_GUEST_ADDRESS(AnimSequenceLoad));
  LinkHandlerRegister(objects::kAnimSequencePartType, TARN_GUEST_ADDRESS(AnimSequenceRefresh));
  LoadHandlerRegister(objects::kAnimSequenceType, TARN_GUEST_ADDRESS(AnimSequenceSetLoad));
  LinkHandlerRegister(objects::kAnimSequenceType, TARN_GUEST_ADDRESS(AnimSequenceSetRefresh));
  LoadHandlerRegister(objects::kAnimSetType, TARN_GUEST_ADDRESS(AnimSetLoad));
  LinkHandlerRegister(objects::kAnimSetType, TARN_GUEST_ADDRESS(AnimSetRefresh));
  AnimPlaybackStartup();
  const uint32_t set = NodeOrientSetCreate();
  // A missing set is logged but does not stop the start-up; the global then holds 0. The side
  // record below is handled in the same way.
  if (set == 0) ORVIX_LOG_ERROR(core::CoreLog(), "PlaybackManagerStartup: no room for the orientation set");
  *g_node_orient_set = set;
  const uint32_t side = CharacterSideRecordCreate();
  if (side == 0) ORVIX_LOG_ERROR(core::CoreLog(), "PlaybackManagerStartup: no room for the character-side record");
  *g_character_side_record = side;
  const uint32_t manager = core::NewLockedZeroed(sizeof(CharacterManager));
  // Without a manager the merge table is not made either, and both globals keep their values.
  if (manager == 0) return;
  // The manager reaches its global only after this loop, so a reader of the global does not meet
  // one whose blocks are still being made. A block that finds no room leaves 0 in its slot.
  for (be<uint32_t>& block : core::GuestRef<CharacterManager>(manager).output_blocks) {
    block = MergeBlockCreate(kCharacterOutputCapacity);
  }
  *g_character_manager = manager;
  *g_merge_table = MergeBlockCreate(kMergeTableCapacity);
}

void PlaybackManagerShutdown() {
  if (const uint32_t side = *g_character_side_record; side != 0) {
    // The halves are addressed through the side record, so they are released before its memory is
    // freed. Testing before the decrement lets the unsigned index run down to 0 and stop without
    // wrapping.
    for (uint32_t h = kPassHalfCount; h-- > 0;) CharacterSideRecordRelease(CharacterPassHalfAddress(side, h));
    core::HeapFreeLocked(side);
    *g_character_side_record = 0;
  }
  NodeOrientSetFree(*g_node_orient_set);
  *g_node_orient_set = 0;
  // The character manager and the merge table, made by the same start-up, are left for
  // CharacterManagerRelease.
  AnimPlaybackShutdown();
}

void PhysicsWorldRelease() {
  // The set is counted, so only this user is given back; the buffer record has no count and is
  // freed outright. The command list and the physics system are not touched here.
  if (const uint32_t set = *g_physics_entry_set; set != 0) physics::BodyDefinitionRelease(set);
  *g_physics_entry_set = 0;
  if (const uint32_t buffer = *g_physics_buffer_record; buffer != 0) core::HeapFreeLocked(buffer);
  *g_physics_buffer_record = 0;
}

void CharacterManagerRelease() {
  if (const uint32_t manager = *g_character_manager; manager != 0) {
    // The block addresses are stored in the manager, so the blocks go first. Empty slots come from
    // failed allocations.
    for (be<uint32_t>& block : core::GuestRef<CharacterManager>(manager).output_blocks) {
      if (block != 0) core::HeapFreeLocked(block);
    }
    core::HeapFreeLocked(manager);
  }
  *g_character_manager = 0;
  if (const uint32_t table = *g_merge_table; table != 0) core::HeapFreeLocked(table);
  *g_merge_table = 0;
}

namespace {

// A root word by the collector-root rule: plain numbers are skipped, a reference is relocated and
// its owner's mark runs on it.
template <typename Mark>
void RootMark(be<uint32_t>& root, Mark mark) {
  // An empty global holds 0 and is passed over by this test too.
  if (root < core::kGcPlainNumberLimit) return;
  // The mark runs on the address that GcRelocateField returns and not on the value read before,
  // since the object may have moved.
  mark(core::GcRelocateField(root));
}

void SideRecordGcMark(uint32_t side) {
  for (uint32_t h = 0; h < kPassHalfCount; ++h) CharacterSideRecordGcMark(CharacterPassHalfAddress(side, h));
  CharacterSideRecord& r = core::GuestRef<CharacterSideRecord>(side);
  // The count is held to the list's capacity so the loop stays inside the array; a negative count
  // gives no passes.
  const int32_t count = std::min<int32_t>(r.update_count, int32_t(kUpdateListCapacity));
  for (int32_t i = 0; i < count; ++i) core::GcRelocateField(r.update_list[i]);
}

}  // namespace

void PlaybackManagerGcMark() {
  RootMark(*g_anim_float_blocks, AnimFloatBlocksGcRelocate);
  RootMark(*g_anim_manager, AnimManagerGcRelocate);
  RootMark(*g_anim_standard_tree, AnimStandardTreeGcRelocate);
  RootMark(*g_node_orient_set, NodeOrientSetGcRelocate);
  // The scratch float block is reached through its accessor and not through a root global, so
  // RootMark does not apply to it.
  objects::GcRelocateManagerRecord(AnimScratchFloatBlock());
  RootMark(*g_character_side_record, SideRecordGcMark);
  RootMark(*g_character_manager, [](uint32_t manager) {
    if (!core::GcVisitObject(manager)) return;
    for (be<uint32_t>& block : core::GuestRef<CharacterManager>(manager).output_blocks) {
      // A block holds 16-bit words whose links are indexes, not addresses, so it can move without
      // any change to its records.
      core::GcVisitRecordBlock(core::GcRelocateField(block));
    }
  });
}

// PlaybackManagerGcMark does not cover the merge table, so the collector needs this call as well
// to reach all the records of PlaybackManagerStartup.
void MergeTableGcRelocate() { core::GcVisitRecordBlock(core::GcRelocateField(*g_merge_table)); }

void TripleListStartup() {
  objects::BoundsManagerCreate(objects::kBoundsGrowthFactor);
  *g_engine_state = EngineStateCreate();
  // These three kinds get a load handler only, with no link handler, unlike the kinds in
  // PlaybackManagerStartup.
  LoadHandlerRegister(objects::kEntry0DECKind, TARN_GUEST_ADDRESS(EntryLoad0DEC));
  LoadHandlerRegister(kVariantSetKind, TARN_GUEST_ADDRESS(VariantSetLoad));
  LoadHandlerRegister(physics::kEntry0C6DKind, TARN_GUEST_ADDRESS(EntryLoad0C6D));
}

}  // namespace tarn::characters
