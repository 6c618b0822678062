// One simulation period of a tube instance's points: the Verlet step under the force sources, then
// the relaxation of the links on the new positions. Both work on the buffer that is not current.
#pragma once

#include <cstdint>

#include "game/math/types.h"
#include "game/physics/tube_instance.h"

namespace tarn::physics {

// Advances the force sources' strength ramps, then writes every free point's next position into
// the non-current buffer. Held points are left alone in both buffers.
void TubeIntegrate(uint32_t instance);

// Relaxes every link of every point on the non-current buffer, as many passes as the solver setup
// asks. A link whose ends coincide is left alone (it has no direction to correct along), and one
// whose far point is not a point of the instance is ignored.
void TubeSolveLinks(uint32_t instance);

// The address of point i's record (both buffers) in the instance's point array.
inline uint32_t TubePointAddress(const TubeInstance& t, uint32_t i) {
  return uint32_t(t.points) + i * uint32_t(sizeof(TubePoint));
}
inline uint32_t TubeLinkAddress(const TubeInstance& t, uint32_t i, uint32_t k) {
  return uint32_t(t.links) + (i * TubeLinksPerPoint(t) + k) * uint32_t(sizeof(TubeLink));
}

}  // namespace tarn::physics
