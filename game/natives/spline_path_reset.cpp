/*
 * Overwrites the array headers of a path in place, so whoever still needs the old storage must
 * take its addresses beforehand.
 */
#include "game/natives/spline_path_reset.h"

#include "game/core/guest_ref.h"
#include "game/math/curves/spline_path.h"

namespace tarn::natives {

void SplinePathReset(uint32_t path) {
  math::SplinePath& p = core::GuestRef<math::SplinePath>(path);
  p.position_refs = {0, 0, 0};
  p.positions = {0, 0, 0};
  p.lengths = {0, 0, 0};
  if (p.tangents_computed != 0) p.tangents = {0, 0, 0};
  p.steps = math::kSplineStepsPerSegment;
}

}  // namespace tarn::natives
