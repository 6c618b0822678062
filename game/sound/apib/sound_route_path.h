// A source's path along a route through portals: the source, the corners on its side, the hops
// between the portals, the crossing of the last portal's opening, the corners on the listener's
// side and the listener; and the point where a path crosses a portal's opening.
#pragma once

#include <cstdint>

namespace tarn::sound {

// Writes the route's cost through length_out and rebuilds the path (a word array) along the
// route (a SoundWorkRecord with at least one portal); place_a receives the crossing of the last
// portal, place_b (0 for none) that of the second-to-last when the route has two or more. The
// source's path word B becomes the last portal. The leg from the last crossing on is taken
// around the listener geometry's walls once when it meets one short of its end.
void SoundRoutePathBuild(uint32_t engine, uint32_t source, uint32_t length_out, uint32_t path, uint32_t place_a,
                         uint32_t route, uint32_t place_b);
// The point where the way from before to after crosses the portal's opening into place: the
// meeting of the segment with the opening when they lie on either side of it, else of the mirror
// image of before with after; the nearer end of the opening when that meeting is outside either
// segment. Its owner word becomes kPathNodePortalOwner.
void SoundPortalCrossing(uint32_t engine, uint32_t portal, uint32_t place, uint32_t before, uint32_t after);

}  // namespace tarn::sound
