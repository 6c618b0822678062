// How far a point is, as a route, from a vertex of a polygon of an object's area: straight when
// the segment is clear, around the polygon's outline (the shorter way) from the silhouette vertex
// nearest the target along it when blocked, and first along the best member chain that leads to
// an agent standing in a given area object.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The start value of the chain search; a search that finds no chain adds it twice.
inline constexpr float kRouteFarDistance = 1.0e30f;
// The answer for a polygon id or vertex that names nothing.
inline constexpr float kRouteNoDistance = -1.0f;

// The route length from *point to vertex k of polygon id of o's area; when target_area is not o,
// the best member chain whose far end's agent stands in target_area comes first.
float NativeRouteDistanceToVertex(uint32_t target_area, uint32_t point, uint32_t o, uint32_t id, uint32_t k);

}  // namespace tarn::natives
