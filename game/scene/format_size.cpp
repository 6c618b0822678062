/*
 * Computes payload bytes: format 0x08 is type 2, giving 16; type 0 with count 3 gives 48.
 */
#include "game/scene/format_size.h"

#include "game/core/guest_ref.h"

namespace tarn::scene {

uint32_t FormatSizeLookup(uint32_t header) {
  const ParamElement& h = core::GuestRef<ParamElement>(header);
  if (ElementHasCurves(h)) return kElementCurveSize * ElementType(h);
  return kElementVectorSize * h.count;
}

}  // namespace tarn::scene
