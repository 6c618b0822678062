#include "game/app/world.h"

#include <algorithm>

#include "game/app/world_object.h"
#include "game/core/guest_ref.h"

namespace tarn::app {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_world_object{"app.world_object"};

void WorldObjectStateChanged(uint32_t, uint32_t, uint16_t, uint8_t) {}

uint32_t WorldMarkerCount(uint32_t world) {
  const int32_t count = core::GuestRef<WorldObject>(world).marker_count;
  return uint32_t(std::clamp<int32_t>(count, 0, int32_t(kWorldMarkerCapacity)));
}

uint32_t WorldMarkerListRemove(uint32_t world, uint32_t object) {
  WorldObject& w = core::GuestRef<WorldObject>(world);
  const uint32_t count = WorldMarkerCount(world);
  for (uint32_t i = 0; i < count; ++i) {
    if (w.markers[i].object != object) continue;
    std::copy(&w.markers[i + 1], &w.markers[count], &w.markers[i]);
    w.marker_count = int32_t(count - 1);
    return 1;
  }
  return 0;
}

}  // namespace tarn::app
