// Corner turns: the waypoint that leads a mover of some radius around one vertex of an area outline
// along four samples at that distance from the vertex (a PathPoint of kind kPathCorner), how a turn
// is built, turned round and oriented, how its entry and exit samples follow its neighbours on the
// route, and how its chord is cut back to the area's outline.
#pragma once

#include <cstdint>

#include "game/math/outline_corridor.h"
#include "game/math/types.h"

namespace tarn::areas {

// The radius of a mover that has none (the search's radius at the null threshold).
inline constexpr float kCornerDefaultRadius = 0.25f;
// A vertex ray shorter in the plane than the radius times this leaves no room to turn.
inline constexpr float kCornerShortEdgeFactor = 1.0f;

// The radius the turns of a search (a RouteSearch, the expansion context) are built for.
float CornerTurnRadius(uint32_t context);

// Offset 1 and sample 1 of a turn from its offsets 0 and 2: the point on their bisector where it
// meets the tangent of the radius circle at offset 0. vertex is the corner vertex.
void CornerTurnInnerPoint(uint32_t turn, const math::Vec3* vertex, float radius);
// Exchanges samples and offsets 0 and 3 and recomputes sample 1.
void CornerTurnReverse(uint32_t turn, uint32_t context);

// Builds the turn around vertex of area's outline source, between the neighbours previous and
// next, with ray the vertex's ray, and links it after predecessor (a RouteNode or PathPoint). 0,
// turn not written, when the ray is too short for the radius or an edge at the vertex has no
// planar length; else 1.
uint32_t PathCornerBuild(uint32_t turn, uint32_t area, uint32_t vertex, const math::Vec3* ray,
                         const math::Vec3* previous, const math::Vec3* next, uint32_t context, uint32_t predecessor);
// PathCornerBuild, then turned round when reference is strictly nearer (planar) to sample 3 than
// to sample 0. *flag (when flag is not null) is 1 when left as built, 0 when turned round; it is
// not written when nothing was built.
uint32_t CornerTurnBuildOriented(uint32_t turn, uint32_t area, uint32_t vertex, const math::Vec3* ray,
                                 const math::Vec3* previous, const math::Vec3* next, const math::Vec3* reference,
                                 uint32_t context, uint32_t predecessor, uint8_t* flag);
// CornerTurnBuildOriented at the record's vertex of area's outline source, between its
// neighbours (previous, next), without reporting the orientation.
uint32_t PathCornerBuildFromEdge(uint32_t turn, uint32_t area, const math::CorridorCornerResult* record,
                                 const math::Vec3* reference, uint32_t context, uint32_t predecessor);

// Fixes the entry and exit samples of whichever of the two points are corners so that the route
// runs from previous into next.
void PathCornerRefine(uint32_t next, uint32_t previous);
// A corner whose chord from its entry to its exit sample crosses its area's outline source is cut
// back to the crossing: the entry sample moves when it lies outside the crossed edge, else the
// exit sample. Other kinds are left alone.
void PathCornerClip(uint32_t turn, uint32_t area);

}  // namespace tarn::areas
