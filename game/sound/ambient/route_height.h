// The height of a route's image, worked out in the vertical plane unfolded along the route: the
// first coordinate is the distance travelled from the route's start portal, the second a height.
// The portal's opening spans its two trailing floats at distance 0; the listener stands at the
// route's full length L at its level, the source `distance` before it at `height`.
#pragma once

#include <cstdint>

namespace tarn::sound {

// Walks from the portal's point through corners (a word array of PathNodes) index to last, adding
// each step's planar length to out_length. 1 when the line from the source to the listener passes
// through the opening, with the meeting point in out_position; otherwise 0 with the opening's end
// nearer to where the lines meet. An index not below the corner count answers 0 at once and leaves
// out_position untouched.
uint32_t SoundRouteWalk(uint32_t engine, uint32_t start, uint32_t corners, uint32_t index, uint32_t, uint32_t,
                        uint32_t out_position, uint32_t out_length, float height, float distance);
// The source's height when the line passes the opening; otherwise the height at the source's
// distance of the line from the listener through the opening's edge. An index past the corners
// answers the source's own height.
float SoundRouteHeight(uint32_t engine, uint32_t start, uint32_t corners, uint32_t index, float height,
                       float distance);

}  // namespace tarn::sound
