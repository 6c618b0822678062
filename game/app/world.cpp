#include "game/app/world.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/objects/game_object.h"

namespace tarn::app {

void WorldObjectStateChanged(uint32_t, uint32_t, uint16_t, uint8_t) {}

void WorldAddObjectToLists(uint32_t, uint32_t object) {
  core::GuestRef<objects::GameObject>(object).flags8 |= objects::ObjectFlagBits::kListed;
}

void WorldListsRemoveObject(uint32_t, uint32_t object) {
  uint8_t& flags = core::GuestRef<objects::GameObject>(object).flags8;
  if (flags & objects::ObjectFlagBits::kListed) flags = uint8_t(flags & ~objects::ObjectFlagBits::kListed);
}

uint32_t WorldMarkerCount(uint32_t world) {
  const int32_t count = core::GuestRef<WorldRecord>(world).source_count;
  return uint32_t(std::clamp<int32_t>(count, 0, int32_t(kWorldSourceCount)));
}

uint32_t WorldMarkerListRemove(uint32_t world, uint32_t object) {
  WorldRecord& w = core::GuestRef<WorldRecord>(world);
  const uint32_t count = WorldMarkerCount(world);
  for (uint32_t i = 0; i < count; ++i) {
    if (w.sources[i].object != object) continue;
    std::copy(&w.sources[i + 1], &w.sources[count], &w.sources[i]);
    w.source_count = int32_t(count - 1);
    return 1;
  }
  return 0;
}

}  // namespace tarn::app
