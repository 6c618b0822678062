/*
 * Sorts the world's area list in place with WorldObjectCompare, leaving a list of fewer than two
 * readable entries untouched.
 */
#include "game/app/world_objects_step.h"

#include <cstddef>

#include "bridge/guest_function.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_record.h"
#include "game/objects/world_frame_steps.h"
#include "orvix/console/search.h"

namespace tarn::app {

void WorldObjectsStep(uint32_t world, uint32_t /*a*/, uint32_t /*b*/, uint32_t) {
  if (world == 0) return;
  const uint32_t list = world + uint32_t(offsetof(WorldRecord, area_list));
  const uint32_t count = WorldListReadableCount(list);
  if (count < 2) return;
  // The sort sees plain 4-byte words, so tagged entries and holes are ordered along with the rest.
  orvix::console::GuestQsort(core::GuestRef<WorldListRecord>(list).data, count, kWordEntry,
                             TARN_GUEST_ADDRESS(WorldObjectCompare));
}

}  // namespace tarn::app
