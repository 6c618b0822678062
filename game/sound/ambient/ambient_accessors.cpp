/*
 * Thin accessors that take an area's guest address and hand back either a field's current value or
 * the guest address of a part inside the record.
 */
#include "game/sound/ambient/ambient_accessors.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/ambient_area.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// A const view of the live record, not a copy, so these accessors can't change the area through
// it.
const AmbientArea& Area(uint32_t area) { return GuestRef<AmbientArea>(area); }

}  // namespace

uint32_t AmbientHeapAlloc(uint32_t size) { return SoundHeapAlloc(size); }
void AmbientHeapFree(uint32_t block) { SoundHeapFree(block); }
uint32_t AmbientReturnZero() { return 0; }

uint32_t AmbientAreaEdgeAt(uint32_t area, uint32_t i) {
  if (i >= Area(area).point_count) return 0;
  // Each segment takes 16 bytes: with four points, index 2 gives segments + 32, while index 4 has
  // already returned 0.
  return Area(area).segments + 16 * i;
}

float AmbientAreaRadius(uint32_t area) { return Area(area).radius; }
// Gives area + 128, the offset the layout asserts fix for this zone.
uint32_t AmbientAreaBlock128(uint32_t area) { return core::GuestFieldAddress<AmbientArea>(area, Area(area).bed_zone_b); }
uint32_t AmbientAreaBlock108(uint32_t area) { return core::GuestFieldAddress<AmbientArea>(area, Area(area).bed_zone_a); }
// The point behind this address is in the area's frame, not in world space.
uint32_t AmbientAreaListenerPtr(uint32_t area) { return core::GuestFieldAddress<AmbientArea>(area, Area(area).listener); }

// The caller supplies result as the guest address of a writable Vec3.
void AmbientAreaHostVector(uint32_t area, uint32_t result) { GuestRef<math::Vec3>(result) = Area(area).host_vector; }

uint32_t AmbientAreaFinished(uint32_t area) { return Area(area).finished; }

// Reached only through tables of functions.
TARN_GUEST_FUNCTION(AmbientAreaEdgeAt);
TARN_GUEST_FUNCTION(AmbientAreaRadius);
TARN_GUEST_FUNCTION(AmbientAreaBlock128);
TARN_GUEST_FUNCTION(AmbientAreaBlock108);
TARN_GUEST_FUNCTION(AmbientAreaListenerPtr);
TARN_GUEST_FUNCTION(AmbientReturnZero);

}  // namespace tarn::sound
