#include "game/scene/format_size.h"

#include "game/core/guest_ref.h"

namespace tarn::scene {

uint32_t FormatSizeLookup(uint32_t header) {
  const ElementHeader& h = core::GuestRef<ElementHeader>(header);
  if (ElementHasCurves(h)) return kElementCurveSize * ElementLayout(h);
  return kElementVectorSize * h.count;
}

}  // namespace tarn::scene
