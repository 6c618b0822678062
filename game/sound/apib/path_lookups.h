// The API group's look-ups that the processing step and the path query use: the line check
// between the thread's listener and the working copy, a listed geometry and the edge of an id.
#pragma once

#include <cstdint>

namespace tarn::sound {

// With both the working copy's and the thread listener's geometries set: the working copy's owned
// nodes are deleted, then 1 when the two differ or the line between them is blocked, 0 when it is
// clear. Either geometry 0: 0 (logged), the direct path.
uint32_t PathLineCheck(uint32_t engine, uint32_t work);

// 1 when the word names a geometry on the engine's list: a caller's word is read as a geometry
// only then.
uint32_t SoundGeometryListed(uint32_t engine, uint32_t geometry);

inline constexpr int32_t kPathEdgeNotFound = -2;
// The index of the first link with the id, the engine's geometries in list order and each one's
// links in order, its geometry stored through region_out; kPathEdgeNotFound for the id -2 or none.
int32_t PathEdgeFind(uint32_t engine, int32_t id, uint32_t region_out);
}  // namespace tarn::sound
