/*
 * Carries out requests to load, release and switch worlds, all kept in a single controller record.
 * A request looks its id up in the object directory and answers with a result code; a switch
 * request only stores the incoming world and raises a flag, and GameFrame does the switch later.
 * GameFrame hands the first view over, drops the old world's reference if asked to, installs the
 * new world, and counts its reference after the update. The controller itself is filled from a
 * resource whose ids start further acquisitions, and its tables answer the slot mask and keyed
 * entry lookups.
 */
#include "game/app/world_switch.h"

#include <algorithm>
#include <cstddef>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/step_order_log.h"
#include "game/app/grow_vector.h"
#include "game/app/time_stamp_table.h"
#include "game/app/world_destroy.h"
#include "game/app/world_record.h"
#include "game/app/world_views.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/input/input_records.h"
#include "game/input/vibration_mixer.h"
#include "game/math/types.h"
#include "game/objects/game_frame_update.h"
#include "game/objects/world_loaders.h"
#include "game/render/device_lock.h"
#include "game/render/engine_services.h"
#include "game/render/frame_hooks.h"
#include "game/render/game_frame_draw.h"
#include "game/render/render_engine.h"
#include "game/render/renderer.h"
#include "game/render/text_mesh_state.h"
#include "game/render/cache/container_files.h"
#include "game/render/resources/texture_slot_services.h"
#include "orvix/console/memory_routines.h"

namespace tarn::app {

using core::GuestRef;
using orvix::be;

namespace {

constexpr uint32_t kAllOnes = 0xFFFFFFFF;

// Reads the global at each call without testing it for 0, so the controller must exist before this
// is used.
WorldController& Controller() { return GuestRef<WorldController>(*kWorldController); }

struct WorldLookup {
  uint32_t result;  // kWorldRequestDone when the entry is a world entry
  uint32_t object;  // its object, 0 for none
};

// The registry entry of id: 3 for -1 or an id not registered, 4 for another kind.
WorldLookup LookUpWorld(uint32_t id) {
  if (id == kNoWorldId) return {kWorldNotRegistered, 0};
  const uint32_t dir = *core::g_object_directory;
  if (dir == 0) return {kWorldNotRegistered, 0};
  const int32_t element = core::DirectoryFindId(dir, id);
  if (element == core::kIdHashNotFound) return {kWorldNotRegistered, 0};
  const core::IdRegistryEntry* entry = core::DirectoryEntry(dir, uint32_t(element));
  if (entry == nullptr) return {kWorldNotRegistered, 0};
  // The kind is tested before the object is handed out, so callers never treat another kind's
  // object as a world record.
  if (entry->type != objects::kWorldHeaderKind) return {kWorldWrongKind, 0};
  // The object may still be 0 here: the id is registered but has no object yet. WorldLoadRequest
  // relies on telling this apart from an unknown id.
  return {kWorldRequestDone, entry->object};
}

// For requests that need the world to exist: a registered id without an object becomes
// kWorldNoObject. WorldLoadRequest uses the plain lookup instead, since that is the very case in
// which it starts a load.
WorldLookup LookUpWorldObject(uint32_t id) {
  WorldLookup found = LookUpWorld(id);
  if (found.result == kWorldRequestDone && found.object == 0) found.result = kWorldNoObject;
  return found;
}

// Both must agree: the flag says the load slot is taken, the word says by which world.
bool IsLoadedWorld(const WorldController& c, uint32_t object) {
  return c.loaded_flag != 0 && c.loaded_world == object;
}

// Every input device's vibration ends at once (GameSlotStep with every channel and a time of 0).
void GameSlotsStop() {
  const uint32_t manager = *input::g_input_manager;
  if (manager == 0) return;
  for (const uint32_t device : GuestRef<input::InputManager>(manager).devices) {
    if (device == 0) continue;
    const uint32_t mixer = GuestRef<input::InputDevice>(device).mixer;
    if (mixer != 0) input::VibrationMixerStop(mixer, input::kAllEffects, 0.0f);
  }
}

// The view of the world's first view slot, 0 without one.
uint32_t FirstSlotView(uint32_t world) {
  if (world == 0) return 0;
  const WorldRecord& w = GuestRef<WorldRecord>(world);
  if (w.view_slots.data == 0 || w.view_slots.count == 0) return 0;
  return GuestRef<ViewSlotRecord>(w.view_slots.data).view;
}

// The view follows its camera's own matrix again, set to the identity.
void ViewCameraReset(uint32_t view) {
  const uint32_t camera = GuestRef<render::ViewRecord>(view).render_record;
  if (camera == 0) return;
  render::ViewRenderRecord& c = GuestRef<render::ViewRenderRecord>(camera);
  c.inverse_target = camera + uint32_t(offsetof(render::ViewRenderRecord, matrix));
  math::Store(c.matrix, math::kIdentity);
}

// Drops one reference of the current world, destroying it at the last.
void CurrentWorldRelease(uint32_t world, uint32_t timing) {
  // The count is lowered before the destroy call, and the old value of 1 marks the last reference.
  // The caller must hold a reference, because a count of 0 would wrap to 65535 and the world would
  // stay. WorldReleaseRequest uses this for worlds that are not current.
  WorldRecord& w = GuestRef<WorldRecord>(world);
  const uint16_t count = w.ref_count;
  w.ref_count = uint16_t(count - 1);
  if (count == 1) WorldDestroy(world, timing, 1);
}

// Does nothing under the lock; entering it makes the caller wait until any other holder has left.
void DeviceWait() {
  render::DeviceLockEnter();
  render::DeviceLockLeave();
}

// The local mask of one registered world, or all ones when its slot is unknown.
uint64_t WorldSlotMask(uint32_t world, const ControllerSlotIdTable& table, bool* unknown) {
  const uint32_t dir = *core::g_object_directory;
  const int32_t element = world != 0 && dir != 0 ? core::DirectoryFindObject(dir, world) : core::kIdHashNotFound;
  const core::IdRegistryEntry* entry =
      element != core::kIdHashNotFound ? core::DirectoryEntry(dir, uint32_t(element)) : nullptr;
  // An unregistered world, or one without an id, cannot be given a bit. The flag tells the caller
  // to stop and report all slots.
  if (entry == nullptr || entry->id == kNoWorldId) {
    *unknown = true;
    return ~uint64_t{0};
  }
  for (uint32_t j = 0; j < kSlotIdCount; ++j) {
    // An id at index 5 of the table gives the mask 0x20. The constant must be 64 bits wide for
    // indices of 32 and above.
    if (table.ids[j] == entry->id) return uint64_t{1} << j;
  }
  // A registered world whose id is not in the table also claims every slot, but without raising
  // the unknown flag.
  return ~uint64_t{0};
}

// The low word goes first, so slot 33 becomes bit 1 of the second word.
void MaskWrite(uint32_t out, uint64_t mask) {
  GuestRef<be<uint32_t>>(out) = uint32_t(mask);
  GuestRef<be<uint32_t>>(out + 4) = uint32_t(mask >> 32);
}

// Returns the guest address of the first entry with this key, or 0, so the result can be passed on
// to guest code as it is.
uint32_t KeyedEntryFind(const WorldController& c, uint32_t key) {
  for (uint32_t i = 0; i < ControllerTableCount(c.keyed_table, c.keyed_count); ++i) {
    const uint32_t entry = c.keyed_table + i * uint32_t(sizeof(ControllerKeyedEntry));
    if (GuestRef<ControllerKeyedEntry>(entry).key == key) return entry;
  }
  return 0;
}

const ControllerAliasEntry* AliasEntryFind(const WorldController& c, uint32_t key) {
  for (uint32_t i = 0; i < ControllerTableCount(c.alias_table, c.alias_count); ++i) {
    const auto& entry = GuestRef<ControllerAliasEntry>(c.alias_table + i * uint32_t(sizeof(ControllerAliasEntry)));
    if (entry.alias_key == key) return &entry;
  }
  return nullptr;
}

void Acquire(uint32_t id, uint32_t flags, uint32_t slot) {
  core::RegistryAcquireById(*core::g_resource_registry, id, flags, 0, slot);
}

uint32_t FieldAddress(uint32_t controller, size_t offset) { return controller + uint32_t(offset); }

}  // namespace

uint32_t WorldControllerCreate() {
  const uint32_t controller = core::NewLocked(sizeof(WorldController));
  if (controller == 0) {
    ORVIX_LOG_ERROR(WorldLog(), "WorldControllerCreate: no room for a world controller");
    return 0;
  }
  orvix::console::GuestMemset(controller, 0, sizeof(WorldController));
  WorldController& c = GuestRef<WorldController>(controller);
  // Written after the zero fill, because all ones, not 0, is the empty value of the id words:
  // LookUpWorld reads it as no world.
  c.ref_count = c.half2 = 0xFFFF;
  c.record_word_a = c.start_world_id = c.linked_id = c.record_word_c = kAllOnes;
  c.keyed_tables_present = 1;
  return controller;
}

uint32_t WorldSwitchRequest(uint32_t, uint32_t world_id, uint8_t release_current, uint8_t flag_b) {
  const WorldLookup found = LookUpWorldObject(world_id);
  if (found.result != kWorldRequestDone) return found.result;
  WorldController& c = Controller();
  // The world in the load slot cannot be switched to; WorldLoadRelease has to empty the slot
  // first.
  if (IsLoadedWorld(c, found.object)) return kWorldIsLoaded;
  // One switch can wait at a time, and a repeated request for the same world is refused as well.
  if (c.pending_world != 0) return kWorldSwitchPending;
  // The current world is not touched here. The release choice is stored with the request because
  // GameFrame acts on it later.
  c.pending_world = found.object;
  c.release_current = release_current;
  c.switch_flag_b = flag_b;
  c.switch_requested = 1;
  core::StepOrderLogStep("EngineFlushContainerState");
  render::EngineFlushContainerState();
  return kWorldRequestDone;
}
TARN_GUEST_FUNCTION(WorldSwitchRequest);

uint32_t WorldLoadRequest(uint32_t, uint32_t world_id) {
  const WorldLookup found = LookUpWorld(world_id);
  if (found.result != kWorldRequestDone) return found.result;
  render::g_texture_slot_record->world_load_flag = 0;
  const uint32_t controller = *kWorldController;
  WorldController& c = GuestRef<WorldController>(controller);
  // An object that exists is never loaded again; the code only tells whether it is the one in the
  // load slot.
  if (found.object != 0) return IsLoadedWorld(c, found.object) ? kWorldIsLoaded : kWorldLoadNoChange;
  // There is one load slot, so a second world has to wait until the first is released from it.
  if (c.loaded_flag != 0) return kWorldSlotTaken;
  core::StepOrderLogStep("EngineRegisterId", world_id);
  render::EngineRegisterId(world_id);
  render::cache::ContainerFileRotate();
  // The registry is given the address of loaded_world itself as the place for the result, so that
  // word must stay put while the request is open.
  const uint8_t accepted =
      uint8_t(core::RegistryAcquireByIdOfKind(world_id, objects::kWorldHeaderKind, 0, 0,
                                              FieldAddress(controller, offsetof(WorldController, loaded_world))));
  // A refused acquisition stores 0, which leaves the slot free for the next request.
  GuestRef<WorldController>(controller).loaded_flag = accepted;
  return accepted != 0 ? kWorldRequestDone : kWorldAcquireRefused;
}
TARN_GUEST_FUNCTION(WorldLoadRequest);

uint32_t WorldLoadRelease(uint32_t, uint32_t world_id) {
  const WorldLookup found = LookUpWorldObject(world_id);
  if (found.result != kWorldRequestDone) return found.result;
  WorldController& c = Controller();
  if (!IsLoadedWorld(c, found.object)) return kWorldLoadNoChange;
  // While the registry still has waiting requests the slot is kept and the answer is
  // kWorldIsLoaded, so the caller can ask again.
  if (GuestRef<core::ResourceRegistry>(*core::g_resource_registry).waiting_count != 0) return kWorldIsLoaded;
  c.loaded_flag = 0;
  c.loaded_world = 0;
  // Success gives the same code as a world that was not in the slot. Only the slot is emptied; the
  // world's reference count is not changed.
  return kWorldLoadNoChange;
}
TARN_GUEST_FUNCTION(WorldLoadRelease);

uint32_t WorldReleaseRequest(uint32_t, uint32_t world_id) {
  const WorldLookup found = LookUpWorldObject(world_id);
  if (found.result != kWorldRequestDone) return found.result;
  const uint32_t world = found.object;
  const uint32_t controller = *kWorldController;
  const WorldController& c = GuestRef<WorldController>(controller);
  // These three refusals cover the places that hold a world's address: the load slot, the current
  // world global and the pending switch. Releasing such a world could leave one of them naming
  // freed memory.
  if (IsLoadedWorld(c, world)) return kWorldIsLoaded;
  if (world == *kCurrentWorld) return kWorldIsActive;
  if (c.switch_requested != 0 && c.pending_world == world) return kWorldIsPending;
  // Taken off the controller's list first, since the release below may destroy the world.
  WorldControllerRemove(controller, world);
  bridge::GuestStackFrame frame;
  auto timing = frame.Local<TimeStampTable>();
  orvix::console::GuestMemset(timing.address(), 0, sizeof(TimeStampTable));
  CurrentWorldRelease(world, timing.address());
  return kWorldRequestDone;
}
TARN_GUEST_FUNCTION(WorldReleaseRequest);

void GameFrame(uint32_t) {
  const uint32_t controller = *kWorldController;
  if (controller == 0) return;
  const uint32_t incoming = GuestRef<WorldController>(controller).pending_world;
  if (incoming == 0) {
    ORVIX_LOG_WARN(WorldLog(), "GameFrame: a switch was flagged with no world to switch to");
    // The flag is lowered so that the same empty switch is not taken up again.
    GuestRef<WorldController>(controller).switch_requested = 0;
    return;
  }
  GameSlotsStop();
  bridge::GuestStackFrame frame;
  auto timing = frame.Local<TimeStampTable>();
  orvix::console::GuestMemset(timing.address(), 0, sizeof(TimeStampTable));
  render::GameFrameDraw(GuestRef<WorldController>(controller).frame_draw_object);
  const uint32_t current = *kCurrentWorld;
  if (const uint32_t view = FirstSlotView(current); view != 0) {
    // Comes before the release below, so the view handed to the incoming world no longer follows a
    // matrix outside its own camera record.
    ViewCameraReset(view);
    // The current world holds the view already: a second slot would draw it twice.
    if (incoming != current) WorldViewSlotAdd(incoming, view);
  }
  // The old world may be destroyed here, so the view must have been added to the incoming world by
  // now.
  if (GuestRef<WorldController>(controller).release_current != 0) {
    if (current != 0 && current != incoming) {
      CurrentWorldRelease(current, timing.address());
    } else if (current != 0) {
      // A switch to the current world keeps it: destroyed here, it would be installed freed. Its
      // reference goes all the same, and comes back with the switch's own below, so that a switch
      // to itself leaves the count as it was and the world's last release still destroys it.
      WorldRecord& w = GuestRef<WorldRecord>(current);
      w.ref_count = uint16_t(w.ref_count - 1);
    }
    DeviceWait();
  }
  *kCurrentWorld = incoming;
  WorldController& c = GuestRef<WorldController>(controller);
  // Both are cleared before the update runs, so a switch requested during the update is kept for
  // later and not wiped.
  c.switch_requested = 0;
  c.pending_world = 0;
  objects::GameFrameUpdate(incoming, timing.address());
  // The update ends with a collection that may have moved the world: the global names it still.
  WorldRecord& w = GuestRef<WorldRecord>(*kCurrentWorld);
  // This is the reference that a later switch drops when release_current is set.
  w.ref_count = uint16_t(w.ref_count + 1);
  w.entered = 1;
}
TARN_GUEST_FUNCTION(GameFrame);

void WorldControllerRemove(uint32_t controller, uint32_t world) {
  WorldController& c = GuestRef<WorldController>(controller);
  // The stored count is held to the array's capacity, so neither the search nor the move can leave
  // the array.
  const uint32_t count = std::min<uint32_t>(c.world_count, kWorldControllerWorldCapacity);
  for (uint32_t i = 0; i < count; ++i) {
    if (c.worlds[i] != world) continue;
    const uint32_t at = FieldAddress(controller, offsetof(WorldController, worlds)) + 4 * i;
    // With five worlds and a match at index 1, three words move from index 2 to index 1, slot 4 is
    // zeroed and the count becomes 4. The ranges overlap, hence a memmove. A world not on the list
    // changes nothing.
    orvix::console::GuestMemmove(at, at + 4, 4 * (count - 1 - i));
    c.worlds[count - 1] = 0;
    c.world_count = count - 1;
    return;
  }
}
TARN_GUEST_FUNCTION(WorldControllerRemove);

void WorldSlotMaskCompute(uint32_t out, uint32_t) {
  // Before the start-up has made the controller no world is loaded.
  if (*kWorldController == 0) {
    MaskWrite(out, 0);
    return;
  }
  // All ones is the answer that stands if the function returns below without an id table to
  // consult.
  MaskWrite(out, ~uint64_t{0});
  const WorldController& c = Controller();
  const uint32_t count = std::min<uint32_t>(c.world_count, kWorldControllerWorldCapacity);
  // Without the table no world can be matched to a bit, so any loaded world claims every slot and
  // an empty list claims none.
  if (c.slot_id_table == 0) {
    if (count == 0) MaskWrite(out, 0);
    return;
  }
  const auto& table = GuestRef<ControllerSlotIdTable>(c.slot_id_table);
  uint64_t mask = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t world = c.worlds[i];
    // An excluded world adds no bits. A 0 entry is not skipped: it counts as unknown and turns the
    // whole mask to ones.
    if (world != 0 && GuestRef<WorldRecord>(world).slot_mask_excluded != 0) continue;
    bool unknown = false;
    // Worlds at table indices 0 and 3 together give 0x9.
    mask |= WorldSlotMask(world, table, &unknown);
    if (unknown) {
      mask = ~uint64_t{0};
      break;
    }
  }
  MaskWrite(out, mask);
}
TARN_GUEST_FUNCTION(WorldSlotMaskCompute);

uint32_t FindKeyedEntry16(uint32_t controller, uint32_t key) {
  const WorldController& c = GuestRef<WorldController>(controller);
  // Each turn follows one alias, so a chain that does not repeat needs at most one more lookup
  // than there are aliases: four for a table of three. Running past that means the chain loops.
  for (uint32_t step = 0; step <= ControllerTableCount(c.alias_table, c.alias_count); ++step) {
    // A direct entry wins over an alias with the same key, and this holds at every link of the
    // chain.
    if (const uint32_t entry = KeyedEntryFind(c, key); entry != 0) return entry;
    const ControllerAliasEntry* alias = AliasEntryFind(c, key);
    if (alias == nullptr) return 0;
    key = alias->target_key;
  }
  ORVIX_LOG_ERROR(WorldLog(), "FindKeyedEntry16: the alias chain of key {:#010x} loops", key);
  return 0;
}
TARN_GUEST_FUNCTION(FindKeyedEntry16);

void WorldEmptyHandler() {}
TARN_GUEST_FUNCTION(WorldEmptyHandler);

uint32_t WorldControllerLoad(uint32_t element, uint32_t) {
  // An existing controller is filled again in place, so its address stays the same across loads.
  if (*kWorldController == 0) *kWorldController = WorldControllerCreate();
  const uint32_t controller = *kWorldController;
  if (controller == 0) return 0;
  const uint32_t dir = *core::g_object_directory;
  uint32_t n = 0;
  {
    bridge::GuestStackFrame frame;
    auto length = frame.Local<be<uint32_t>>();
    // The record's size counts its id table too; the stream bounds each cursor's reads.
    if (core::RegistryBlockFetch(dir, element, length.address()) != 0) n = *length;
  }
  WorldController& c = GuestRef<WorldController>(controller);
  // Set back before reading, so that a short record leaves these ids empty rather than holding
  // those of an earlier load.
  c.start_world_id = c.record_word_a = c.linked_id = c.record_word_c = kAllOnes;
  uint32_t optional_id = kAllOnes;
  if (n != 0) {
    core::LoadStream in = core::LoadStream::Open(dir);
    // Each word is read only if the record is long enough to hold it: a size of 12 yields the
    // first three and leaves the optional id at all ones. The reads advance the stream, so their
    // order is the record's layout.
    if (n > 3) c.record_word_a = in.U32();
    if (n > 7) c.start_world_id = in.U32();
    if (n > 11) c.linked_id = in.U32();
    if (n > 15) optional_id = in.U32();
    if (n > 19) c.record_word_b = in.Id();
    if (n > 23) c.record_word_c = in.U32();
    in.Commit();
  }
  const uint32_t start_world_id = c.start_world_id, linked_id = c.linked_id;
  core::RegistryAcquireByIdOfKind(start_world_id, objects::kWorldHeaderKind, 0, 0,
                                  FieldAddress(controller, offsetof(WorldController, start_world)));
  Acquire(linked_id, core::RequestState::kAddReference, FieldAddress(controller, offsetof(WorldController, aux_record)));
  // The frame's draw target is a texture, dropped as one at teardown.
  core::RegistryAcquireByIdOfKind(kFrameDrawTargetId, render::kTextureResourceType, core::RequestState::kAddReference,
                                  0, FieldAddress(controller, offsetof(WorldController, frame_draw_object)));
  // The id table is the one resource that may be absent, so it is requested only when its id is
  // registered. Otherwise slot_id_table keeps its value, 0 in a new controller, and
  // WorldSlotMaskCompute gives its answer for no table.
  if (optional_id != kAllOnes && dir != 0 && core::DirectoryFindId(dir, optional_id) != core::kIdHashNotFound) {
    Acquire(optional_id, core::RequestState::kAddReference,
            FieldAddress(controller, offsetof(WorldController, slot_id_table)));
  }
  return controller;
}
TARN_GUEST_FUNCTION(WorldControllerLoad);

}  // namespace tarn::app
