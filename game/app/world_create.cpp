/*
 * Builds a world record in the game heap and enters it in the controller's table. WorldCreate
 * checks the controller, allocates and clears the record, then lets Fill set values, allocate the
 * owned blocks and register the world. Each owned address is written into the record as soon as it
 * is obtained, so after a failure FreePartial can find from the record alone what has to be freed.
 * The caller gets either a complete, registered world or 0.
 */
#include "game/app/world_create.h"

#include <cstddef>

#include "bridge/guest_function.h"
#include "game/app/grow_vector.h"
#include "game/app/hud_passes.h"
#include "game/app/world_controller.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/scene/mesh_float_block.h"
#include "orvix/console/memory_routines.h"

namespace tarn::app {

using core::GuestRef;

namespace {

// Storage for capacity entries of entry_size bytes, or 0 (logged).
uint32_t Storage(uint32_t world, const char* what, uint32_t capacity, uint32_t entry_size) {
  // The old block is 0, so this is a fresh allocation. The contents are not set here; callers
  // start their entry count at 0 instead.
  const uint32_t data = core::HeapReallocLocked(0, capacity * entry_size);
  if (data == 0) {
    ORVIX_LOG_ERROR(WorldLog(), "WorldCreate: no room for the {} of world {:#010x}", what, world);
  }
  return data;
}

// A colour record set up as the scene passes set one up; 0 (logged) when the heap has no room.
uint32_t ColourRecordCreate(uint32_t world) {
  const uint32_t record = core::NewLocked(sizeof(WorldColourRecord));
  if (record == 0) {
    ORVIX_LOG_ERROR(WorldLog(), "WorldCreate: no room for a colour record of world {:#010x}", world);
    return 0;
  }
  scene::RecordSetupA(record);
  return record;
}

// Sets only fields whose starting value is not 0, and relies on the record having been cleared
// before.
void SetValues(WorldRecord& w) {
  w.view_slots_changed = 1;
  w.word336 = 0xFFFFFFFF;
  w.hide_type_mask = 0xFFFFFFFF;
  w.word372 = kWorldWord372AtCreation;
  w.data_word = kWorldNoDataWord;
  w.lighting.lighting_value = kWorldLightingValue;
  w.lighting.texture_id = kWorldNoTexture;
  for (auto& pair : w.lighting.pairs) pair[0] = pair[1] = kWorldNoTexture;
  for (uint32_t i = 0; i < 3; ++i) {
    w.saved_view[0][i] = kWorldSavedViewFirst;
    w.saved_view[1][i] = kWorldSavedViewSecond;
  }
  w.byte4340 = 1;
}

// Taking the array by reference keeps its length in the type, so the loop covers exactly
// kWorldSourceCount entries.
void SourcesInit(WorldSourceEntry (&sources)[kWorldSourceCount]) {
  for (WorldSourceEntry& s : sources) s = {0, kWorldSourceRadius};
}

void ListsInit(uint32_t world) {
  WorldRecord& w = GuestRef<WorldRecord>(world);
  // Goes through pointers because the records inside the world must be changed, not copies of
  // them.
  for (WorldListRecord* list : {&w.registration_list, &w.placed_list, &w.area_list, &w.active_list, &w.dormant_list,
                                &w.shown_list, &w.hidden_list, &w.script_list}) {
    WorldListMakeEmpty(*list);
  }
  for (WorldListRecord& list : w.activity_bands) WorldListMakeEmpty(list);
  for (WorldListRecord& list : w.view_bands) WorldListMakeEmpty(list);
  for (WorldListRecord& list : w.kind_lists) WorldListMakeEmpty(list);
  // The field holds a guest address, so it is computed from the world's address and the member
  // offset rather than taken from the host reference.
  w.source_pair_list = world + uint32_t(offsetof(WorldRecord, active_list));
  w.registration_mode = 0;
}

bool ColoursInit(uint32_t world) {
  WorldRecord& w = GuestRef<WorldRecord>(world);
  // Assigned before it is tested: if the second allocation fails, the first record is already
  // reachable for FreePartial.
  if ((w.lighting.colour = ColourRecordCreate(world)) == 0) return false;
  if ((w.lighting.mirror_colour = ColourRecordCreate(world)) == 0) return false;
  w.lighting.ambient_colour = kWorldAmbientColour;
  // Makes the two records equal byte for byte, whatever RecordSetupA wrote or left alone.
  orvix::console::GuestMemcpy(w.lighting.mirror_colour, w.lighting.colour, sizeof(WorldColourRecord));
  return true;
}

// Does not check for room; WorldCreate has already refused a full table. With a count of 5 the
// world goes into entry 5 and the count becomes 6.
void Register(uint32_t controller, uint32_t world) {
  WorldController& c = GuestRef<WorldController>(controller);
  c.worlds[c.world_count] = world;
  c.world_count = c.world_count + 1;
}

// Takes the world out only if it is the last entry, so no other entry has to move. The count is
// checked first, because count - 1 would wrap around at 0 and index past the table above the
// capacity.
void Unregister(uint32_t controller, uint32_t world) {
  WorldController& c = GuestRef<WorldController>(controller);
  const uint32_t count = c.world_count;
  if (count != 0 && count <= kWorldControllerWorldCapacity && c.worlds[count - 1] == world) {
    c.worlds[count - 1] = 0;
    c.world_count = count - 1;
  }
}

// Every step after the record's allocation, in order; false at the first that fails.
bool Fill(uint32_t world, uint8_t no_map, uint32_t controller) {
  WorldRecord& w = GuestRef<WorldRecord>(world);
  SetValues(w);
  // On failure the stored address is 0, which FreePartial skips. The capacity is set only once the
  // storage exists.
  if ((w.view_slots.data = Storage(world, "view slots", kWorldViewSlotCapacity, sizeof(ViewSlotRecord))) == 0) {
    return false;
  }
  w.view_slots.capacity = uint8_t(kWorldViewSlotCapacity);
  w.view_slots.count = 0;
  if ((w.hud_passes.data = Storage(world, "HUD pass list", kWorldHudPassCapacity, uint32_t(sizeof(HudPassEntry)))) == 0) {
    return false;
  }
  w.hud_passes.capacity = uint16_t(kWorldHudPassCapacity);
  w.hud_passes.count = 0;
  SourcesInit(w.sources);
  SourcesInit(w.second_sources);
  // With no_map set, map_tree stays 0, and WorldBoundsUpdate returns at once for such a world.
  if (no_map == 0) {
    const uint32_t tree = core::NewLocked(sizeof(MapTree));
    if (tree == 0) {
      ORVIX_LOG_ERROR(WorldLog(), "WorldCreate: no room for the map tree of world {:#010x}", world);
      return false;
    }
    MapTreeInit(tree);
    w.map_tree = tree;
  }
  ListsInit(world);
  if (!ColoursInit(world)) return false;
  // From here on the controller lists the world, so a later failing step must call Unregister
  // before returning false, or the table would keep the address of a freed record.
  Register(controller, world);
  if ((w.hide_requests.data = Storage(world, "hide-request queue", kWorldHideQueueCapacity, kHideRequestSize)) == 0) {
    Unregister(controller, world);
    return false;
  }
  w.hide_requests.capacity = kWorldHideQueueCapacity;
  w.hide_requests.count = 0;
  return true;
}

// Frees what a failed creation made (the record was cleared first, so every owned pointer not
// yet made is 0), then the record.
void FreePartial(uint32_t world) {
  const WorldRecord& w = GuestRef<WorldRecord>(world);
  // The addresses are all copied out of the record before the first block is freed, and the record
  // itself goes last.
  for (const uint32_t block : {uint32_t(w.view_slots.data), uint32_t(w.hud_passes.data), uint32_t(w.map_tree),
                               uint32_t(w.lighting.colour), uint32_t(w.lighting.mirror_colour),
                               uint32_t(w.hide_requests.data)}) {
    if (block != 0) core::HeapFreeLocked(block);
  }
  core::HeapFreeLocked(world);
}

}  // namespace

// Returns the new world's address, or 0 after logging the reason. Both controller checks come
// before the allocation, so those early returns have nothing to free.
uint32_t WorldCreate(uint8_t no_map) {
  const uint32_t controller = *kWorldController;
  if (controller == 0) {
    ORVIX_LOG_ERROR(WorldLog(), "WorldCreate: there is no world controller to register a world with");
    return 0;
  }
  // Keeps the index used by Register below the capacity: 63 worlds leave one free entry, 64 are
  // refused.
  if (const uint32_t count = GuestRef<WorldController>(controller).world_count;
      count >= kWorldControllerWorldCapacity) {
    ORVIX_LOG_ERROR(WorldLog(), "WorldCreate: the controller holds {} worlds, its {} slots are full", count,
                    kWorldControllerWorldCapacity);
    return 0;
  }
  const uint32_t world = core::NewLocked(sizeof(WorldRecord));
  if (world == 0) {
    ORVIX_LOG_ERROR(WorldLog(), "WorldCreate: no room for a world record");
    return 0;
  }
  // The fields the creation does not set (and the blocks it clears) start at 0.
  orvix::console::GuestMemset(world, 0, sizeof(WorldRecord));
  if (!Fill(world, no_map, controller)) {
    // Fill has already withdrawn any registration by now, so only memory is left to give back.
    FreePartial(world);
    return 0;
  }
  return world;
}
TARN_GUEST_FUNCTION(WorldCreate);

}  // namespace tarn::app
