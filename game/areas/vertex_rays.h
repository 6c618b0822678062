// Vertex rays: for every vertex of an outline, the vector from the vertex along the direction that
// points into the region left of the boundary at that corner to the first edge it meets, and the
// vertex that starts that edge (AreaOutline::vertex_rays and ray_edges).
#pragma once

#include <cstdint>

#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::areas {

// Recomputes the rays and ray edge indices of every vertex. Polygons without vertices are passed
// over. The owner record takes no part in the result. False (the arrays emptied, logged) when the
// polygon sizes do not add up to the vertex count or the heap has no room for the arrays.
bool OutlineComputeVertexRays(uint32_t outline, uint32_t owner);
// Fills ray with the ray of vertex v between prev and next and returns the edge index the cast
// reported (kNoRayEdge when it met nothing).
uint32_t VertexRayCompute(uint32_t outline, math::Vec3* ray, uint32_t v, const math::Vec3* prev,
                          const math::Vec3* next, uint32_t owner);
// Casts the planar unit direction in ray from vertex v over the outline (v's own edges left out)
// and rewrites ray: the vector to the nearest crossing, or the filler in all three floats when it
// meets nothing within the reach. 1 on a hit, with *edge the vertex that starts the crossed edge;
// *edge is not written otherwise.
uint8_t VertexRayCast(uint32_t outline, math::Vec3* ray, uint32_t v, orvix::be<uint32_t>* edge, uint32_t owner);

}  // namespace tarn::areas
