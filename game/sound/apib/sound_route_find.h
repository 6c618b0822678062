// The route search through portals: the pair of a portal on the source's side and one on the
// listener's that gives the shortest way through the engine's route table, with the corners of
// both legs, the portals in order and the corners of the hops between them; a second route from
// the runner-up pair when it is not much longer. The point-to-point form serves the route query.
#pragma once

#include <cstdint>

namespace tarn::sound {

// A runner-up is a second route only while its cost times this is below the best cost.
inline constexpr float kSoundAlternativeFactor = 0.5f;

// Appends to out the portals of the geometry in the record's position (its owner word), and for
// a stacked geometry those of its whole stack, without repeats.
void SoundGeometryPortalsGather(uint32_t ignored, uint32_t record, uint32_t out);
// Whether a route search between the two placed records can find a pair at all: each stands in a
// geometry with portals of its own or a stack. Known without gathering their portals.
bool SoundRouteEndsHavePortals(uint32_t source, uint32_t listener);
// best and alternative are zeroed SoundWorkRecords (alternative may be 0). 1 when best holds a
// route with at least one portal; best's cost is kSoundUnreached when no pair was found.
uint32_t SoundRouteFind(uint32_t engine, uint32_t source, uint32_t listener, uint32_t best, uint32_t alternative);
// The same between two PathNodes (their owners the geometries), legs measured around the walls
// of each end's geometry; only the costs, the portals and the hop corners are filled, and the
// runner-up is the second cheapest pair met in either order.
uint32_t SoundPointRouteFind(uint32_t engine, uint32_t a, uint32_t b, uint32_t best, uint32_t alternative);

}  // namespace tarn::sound
