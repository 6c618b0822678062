/*
 * Bounds the world record's signed source count: a negative count reads as 0, an oversized one as
 * kWorldSourceCount.
 */
#include "game/app/world.h"

#include <algorithm>

#include "game/core/guest_ref.h"

namespace tarn::app {

uint32_t WorldSourceEntryCount(uint32_t world) {
  const int32_t count = core::GuestRef<WorldRecord>(world).source_count;
  return uint32_t(std::clamp<int32_t>(count, 0, int32_t(kWorldSourceCount)));
}

}  // namespace tarn::app
