/*
 * Turns script calls into requests on the world controller and into lookups in the object
 * directory. The load, poll, switch and release natives test the controller's address, answer a
 * fixed value while it is 0 and otherwise pass their arguments on. A script asks for a load, then
 * polls until the world is ready. Two helpers translate in opposite directions, one from an id to
 * its registry entry and one from an object back to its id.
 */
#include "game/natives/world_switch_natives.h"

#include <cstddef>

#include "bridge/guest_function.h"
#include "game/app/world_controller.h"
#include "game/app/world_record.h"
#include "game/app/world_switch.h"
#include "game/core/guest_ref.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"

namespace tarn::natives {

namespace {

constexpr uint32_t kNoId = 0xFFFFFFFF;
// The one answer of WorldLoadRelease that counts as ready; any other reads as not ready, so a
// script goes on polling.
constexpr uint32_t kWorldPollReady = app::kWorldLoadNoChange;

// The registry entry of id, or nullptr for -1, an unregistered id or no registry.
const core::IdRegistryEntry* EntryOfId(uint32_t id) {
  const uint32_t dir = *core::g_object_directory;
  if (id == kNoId || dir == 0) return nullptr;
  // The element stays signed until the not-found test is done, and only then serves as an index.
  const int32_t element = core::DirectoryFindId(dir, id);
  if (element == core::kIdHashNotFound) return nullptr;
  return core::DirectoryEntry(dir, uint32_t(element));
}

// The id under which the registry holds object, or -1.
uint32_t IdOfObject(uint32_t object) {
  const uint32_t dir = *core::g_object_directory;
  if (object == 0 || dir == 0) return kNoId;
  const int32_t element = core::DirectoryFindObject(dir, object);
  if (element == core::kIdHashNotFound) return kNoId;
  const core::IdRegistryEntry* entry = core::DirectoryEntry(dir, uint32_t(element));
  return entry != nullptr ? uint32_t(entry->id) : kNoId;
}

// The requests need the controller: before the start-up has made it nothing is loaded.
bool HaveController() { return *app::kWorldController != 0; }

}  // namespace

// Without a controller the request is dropped, not kept for later, and the script still gets 1.
uint32_t NativeRequestWorldLoad(uint32_t world_id) {
  if (HaveController()) app::WorldLoadRequest(*app::kWorldController, world_id);
  return 1;
}
TARN_GUEST_FUNCTION(NativeRequestWorldLoad, 820FD0F8);

// Not a plain read: with a controller each call runs WorldLoadRelease, so an extra call can use up
// the finished state a script is waiting for.
uint32_t NativeIsWorldReady(uint32_t world_id) {
  if (!HaveController()) return 0;
  return app::WorldLoadRelease(*app::kWorldController, world_id) == kWorldPollReady ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeIsWorldReady, 820FD128);

uint32_t NativeRequestWorldSwitch(uint32_t world_id, uint8_t release_current, uint8_t second_byte) {
  if (!HaveController()) return app::kWorldNoObject;
  return app::WorldSwitchRequest(*app::kWorldController, world_id, release_current, second_byte);
}
TARN_GUEST_FUNCTION(NativeRequestWorldSwitch, 820FD168);

uint32_t NativeReleaseWorld(uint32_t world_id) {
  if (!HaveController()) return app::kWorldNoObject;
  return app::WorldReleaseRequest(*app::kWorldController, world_id);
}
TARN_GUEST_FUNCTION(NativeReleaseWorld, 820FD180);

uint32_t NativeGetLoadedWorldCount() {
  if (!HaveController()) return 0;
  return core::GuestRef<app::WorldController>(*app::kWorldController).world_count;
}
TARN_GUEST_FUNCTION(NativeGetLoadedWorldCount, 820FD390);

// The words past the count are stale (a removal does not clear the last one): they are not read.
uint32_t NativeGetLoadedWorldId(uint32_t index) {
  if (!HaveController()) return kNoId;
  const app::WorldController& c = core::GuestRef<app::WorldController>(*app::kWorldController);
  // The count marks the live words, and the capacity keeps the read inside the array whatever the
  // count says. With a count of 3, index 2 is read and index 3 gives -1.
  if (index >= c.world_count || index >= app::kWorldControllerWorldCapacity) return kNoId;
  return IdOfObject(c.worlds[index]);
}
TARN_GUEST_FUNCTION(NativeGetLoadedWorldId, 820FD3A0);

uint32_t NativeGetCurrentWorldId() { return IdOfObject(*app::kCurrentWorld); }
TARN_GUEST_FUNCTION(NativeGetCurrentWorldId, 820FCC40);

uint32_t NativeIsResourceQueueIdle() {
  const uint32_t registry = *core::g_resource_registry;
  // Without a registry there is no queue to wait for, so a waiting script goes on.
  if (registry == 0) return 1;
  return core::GuestRef<core::ResourceRegistry>(registry).request_count == 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeIsResourceQueueIdle, 820FD660);

uint32_t NativeAcquireResourceById(uint32_t id) {
  *kAcquiredResourceId = id;
  // A failed lookup clears the slot, which would otherwise still show the object of an earlier
  // acquire.
  if (EntryOfId(id) == nullptr || *core::g_resource_registry == 0) {
    *kAcquiredResource = 0;
    return 0;
  }
  return core::RegistryAcquireById(*core::g_resource_registry, id, 0, 0, kAcquiredResource.address());
}
TARN_GUEST_FUNCTION(NativeAcquireResourceById, 820FCCF8);

uint32_t NativeIsKindTaggedId(uint32_t id) {
  const core::IdRegistryEntry* entry = EntryOfId(id);
  return entry != nullptr && entry->type == kTaggedIdKind ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeIsKindTaggedId, 820FCD20);

float NativeIsIdRegistered(uint32_t id) { return EntryOfId(id) != nullptr ? kOne : kZero; }
TARN_GUEST_FUNCTION(NativeIsIdRegistered, 820FD420);

}  // namespace tarn::natives
