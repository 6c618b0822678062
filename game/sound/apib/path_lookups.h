// The API group's look-ups that the processing step and the path query use: the line check
// between the thread's listener and the working copy.
#pragma once

#include <cstdint>

namespace tarn::sound {

// With both the working copy's and the thread listener's geometries set: the working copy's owned
// nodes are deleted, then 1 when the two differ or the line between them is blocked, 0 when it is
// clear. Either geometry 0: 0 (logged), the direct path.
uint32_t PathLineCheck(uint32_t engine, uint32_t work);

}  // namespace tarn::sound
