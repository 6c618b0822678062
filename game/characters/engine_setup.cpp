#include "game/characters/engine_setup.h"

#include "bridge/guest_function.h"
#include "game/app/job_queue.h"
#include "game/characters/creation_entries.h"
#include "game/characters/entry_handle_table.h"
#include "game/characters/sound_mix_presets.h"
#include "game/characters/variant_records.h"
#include "game/render/render_frame_arena.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/least_form_calls.h"
#include "game/core/resource_registry.h"
#include "game/objects/bounds_manager.h"
#include "game/objects/creation/track_set.h"
#include "game/objects/param_def.h"
#include "game/objects/param_entry.h"
#include "game/objects/world_loaders.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/object_id_list.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_rep.h"
#include "game/physics/physics_system.h"
#include "orvix/console/graphics.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/thread_local_storage.h"

namespace tarn::characters {

static_assert(kKindParamDef == objects::kParamDefKind);
static_assert(kKindWorld == objects::kWorldHeaderKind);

bridge::PlacedGuestGlobal<be<uint32_t>> g_physics_entry_set{"characters.physics_entry_set"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_physics_buffer_record{"characters.physics_buffer_record"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_character_manager{"characters.character_manager"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_merge_table{"characters.merge_table"};

namespace {

constexpr uint32_t kAnyPhysicalAddress = 0xFFFFFFFF;
constexpr uint32_t kPageReadWrite = 4;

// A cleared game-heap block.

uint32_t LoadHandlerTable() {
  return *core::g_resource_registry + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
}

// Before the registry exists there is no table to enter a loader in.
void LoadHandlerRegister(uint16_t kind, uint32_t handler) {
  if (*core::g_resource_registry == 0u) {
    ORVIX_LOG_ERROR(core::CoreLog(), "no resource registry: the loader of kind {:#06x} is not registered", kind);
    return;
  }
  core::ResourceHandlerRegister(LoadHandlerTable(), kind, handler);
}

// The default set: its first variant gets a collision-mesh shape entry in front of its own.
uint32_t PhysicsEntrySetCreate() {
  const uint32_t set = physics::Entry20ArrayCreate(1);
  physics::BodyDefinition* d = core::GuestRecordOrNull<physics::BodyDefinition>(set);
  if (d == nullptr) return set;
  if (d->variant_count != 0) {
    const uint32_t variant = d->variants;
    physics::Entry12ArrayInsertFront(variant);
    const physics::BodyVariant* v = core::GuestRecordOrNull<physics::BodyVariant>(variant);
    physics::ShapeDescriptorEntry* first =
        v != nullptr && v->shape_count != 0 ? core::GuestRecordOrNull<physics::ShapeDescriptorEntry>(v->shape_entries)
                                            : nullptr;
    if (first != nullptr) first->flags |= physics::ShapeDescriptorFlags::kMesh;
  }
  d->user_count = d->user_count + 1;
  return set;
}

uint32_t MergeBlockCreate(uint16_t capacity) {
  const uint32_t block = core::NewLockedZeroed(MergeBlockBytes(capacity));
  if (block != 0) core::GuestRef<MergeBlock>(block).capacity = capacity;
  return block;
}

}  // namespace

void EngineSetupBuffers() {
  const uint32_t arena = core::NewLockedZeroed(sizeof(render::RenderFrameArena));
  if (arena == 0) return;
  render::RenderFrameArena& a = core::GuestRef<render::RenderFrameArena>(arena);
  a.page = orvix::console::GuestPhysicalAlloc(kArenaPageBytes, kAnyPhysicalAddress, 0, kPageReadWrite);
  a.command_base =
      orvix::console::GuestPhysicalAlloc(render::kFrameArenaCommandBytes, kAnyPhysicalAddress, 0, kPageReadWrite);
  a.command_limit = a.command_base != 0 ? render::kFrameArenaCommandBytes : 0;
  a.queue_capacity = render::kFrameArenaQueueCapacity;
  a.thread_slot = orvix::console::KeTlsAlloc();
  *render::g_render_frame_arena = arena;
}

void EngineSetupJobSystem() {
  LoadHandlerRegister(kWordTable64Kind, TARN_GUEST_ADDRESS(WordTable64Load));
  // The work area comes from the run-time allocator: the collector never moves it.
  const uint32_t queue = orvix::console::GuestMalloc(sizeof(app::JobQueue));
  if (queue == 0) {
    ORVIX_LOG_ERROR(app::JobLog(), "EngineSetupJobSystem: no room for the job system's work area");
    return;
  }
  orvix::console::GuestMemset(queue, 0, sizeof(app::JobQueue));
  app::JobThreadsCreate(queue);
  app::JobSystemPublish(queue);
}

void EngineSetupWorldKinds() { objects::WorldLoadersRegister(LoadHandlerTable()); }

// The command list comes from the run-time allocator, outside the collector's reach; the system
// is created by its own start-up.
void PhysicsWorldSetup() {
  core::LeastFormCallRecord("PhysicsWorldSetup", 0);
  LoadHandlerRegister(kEntryArrayKind, TARN_GUEST_ADDRESS(EntryArrayLoad));
  LoadHandlerRegister(kParamRecordKind, TARN_GUEST_ADDRESS(ParamRecordLoad));
  if (*physics::g_physics_command_list == 0u) {
    const uint32_t list = orvix::console::GuestOperatorNew(sizeof(physics::PhysicsCommandList));
    if (list != 0) {
      physics::PhysicsCommandList& l = core::GuestRef<physics::PhysicsCommandList>(list);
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
    core::HeapLockScope lock;
    const uint32_t buffer = core::HeapNew(sizeof(PhysicsBufferRecord));
    if (buffer != 0) core::GuestRef<PhysicsBufferRecord>(buffer).record_count = 0;
    *g_physics_buffer_record = buffer;
  }
}
TARN_GUEST_FUNCTION(PhysicsWorldSetup);

// The native slot pool and the small-record kind (0x04B6) have no reader yet.
void EngineSetupPools() {
  core::ResourceHandlerRegister(LoadHandlerTable(), objects::kTrackSetKind, TARN_GUEST_ADDRESS(TrackSetLoad));
  core::LeastFormCallRecord("EngineSetupPools", 0);
}

void EngineSetupCharacters() {
  const uint32_t manager = core::NewLockedZeroed(sizeof(CharacterManager));
  if (manager == 0) return;
  for (be<uint32_t>& block : core::GuestRef<CharacterManager>(manager).output_blocks) {
    block = MergeBlockCreate(kCharacterOutputCapacity);
  }
  *g_character_manager = manager;
  *g_merge_table = MergeBlockCreate(kMergeTableCapacity);
}

void EngineSetupLookups() {
  LoadHandlerRegister(kKindParamDef, TARN_GUEST_ADDRESS(ParamDefLoad));
  if (*g_entry_handle_table == 0u) *g_entry_handle_table = core::NewLockedZeroed(sizeof(EntryHandleTable));
  objects::ParamSlotPoolCreate();
  objects::ObjectIdTableCreate();
}

void EngineSetupIdTables() {
  core::LeastFormCallRecord("EngineSetupIdTables", 0);
  LoadHandlerRegister(kVariantSetKind, TARN_GUEST_ADDRESS(VariantSetLoad));
}

// The bounds manager starts empty; the engine state record has no reader yet.
void EngineSetupRecord() {
  objects::BoundsManagerCreate(objects::kBoundsGrowthFactor);
  core::LeastFormCallRecord("EngineSetupRecord", 0);
}

// The object id list is a placed record that starts empty.
void EngineSetupIdList() { core::LeastFormCallRecord("EngineSetupIdList", physics::g_object_id_list.address()); }

}  // namespace tarn::characters
