/*
 * Translates through the object directory in both directions, from the current object to its id
 * and from an id to its object. Each way first finds an entry index and then reads that entry, and
 * a failure at either step gives the "none" value.
 */
#include "game/natives/registry_natives.h"

#include "bridge/guest_function.h"
#include "game/core/object_directory.h"
#include "game/natives/current_object.h"

namespace tarn::natives {

inline constexpr int32_t kNoRegistryId = -1;

int32_t NativeObjectGetRegistryId() {
  const uint32_t object = CurrentObject();
  const uint32_t registry = *core::g_object_directory;
  if (object == 0 || registry == 0) return kNoRegistryId;
  const int32_t e = core::DirectoryFindObject(registry, object);
  if (e < 0) return kNoRegistryId;
  const core::IdRegistryEntry* entry = core::DirectoryEntry(registry, uint32_t(e));
  // The directory takes ids as unsigned, so one above 0x7FFFFFFF leaves here as a negative number;
  // NativeObjectFromRegistryId casts it back. Only -1 is reserved.
  return entry != nullptr ? int32_t(uint32_t(entry->id)) : kNoRegistryId;
}
TARN_GUEST_FUNCTION(NativeObjectGetRegistryId);

uint32_t NativeObjectFromRegistryId(int32_t id) {
  const uint32_t registry = *core::g_object_directory;
  if (id == kNoRegistryId || registry == 0) return 0;
  const int32_t e = core::DirectoryFindId(registry, uint32_t(id));
  if (e < 0) return 0;
  const core::IdRegistryEntry* entry = core::DirectoryEntry(registry, uint32_t(e));
  return entry != nullptr ? uint32_t(entry->object) : 0;
}
TARN_GUEST_FUNCTION(NativeObjectFromRegistryId);

}  // namespace tarn::natives
