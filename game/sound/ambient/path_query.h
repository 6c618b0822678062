// How sound gets from one point to another through the path layer: the path (straight, around
// the walls of one geometry, or through a portal), its length, its bend value and the links it
// passes; and the bend value and passed links of any path of three or more nodes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

// U, the unit of the bend measure and its cap; D, the squared length below which a leg weighs
// its bend by its squared length times W.
inline constexpr float kPathBendUnit = 1.0f;
inline constexpr float kPathShortLegSquared = 1.0f;

// What the query writes per passed link: its last word and its value.
struct PathEdgePair {
  orvix::be<uint32_t> word;
  orvix::be<float> value;
};
static_assert(sizeof(PathEdgePair) == 8);

// Under the engine's inner section. 1 with the length, the bend value and up to max_pairs passed
// links written; 0 when the two geometries differ and no portal joins them (length unreached,
// bend 0 and the first word of each pair 0). Outputs that guest memory cannot take (max_pairs
// pairs of 8 bytes included) are refused with 0 and nothing written.
uint32_t PathQuery(uint32_t engine, float start_x, float start_y, uint32_t start_region, float end_x, float end_y,
                   uint32_t end_region, uint32_t length_out, uint32_t bend_out, uint32_t pairs, uint32_t max_pairs);
// Appends to the path the way that the found route (a SoundWorkRecord with at least one portal)
// takes: from, the corners of the leg to the first portal where it is not in sight, the first
// portal, the hops' corners, the last portal when it is another, the corners of the last leg,
// and to.
void PathRouteBuild(uint32_t route, uint32_t from_region, uint32_t from, uint32_t to_region, uint32_t to,
                    uint32_t path);
// The bend value of the path (a word array of three or more PathNodes), at most U, with the links
// that it passes appended to the list once each; 0 for a shorter path.
float PathEvaluate(uint32_t engine, uint32_t path, uint32_t list);
// 1 when P2 is a true corner of the edge whose far end is given: the chord P1-P3 meets the piece
// from P2 to the far end, or the point where their lines meet is the far end.
uint32_t PathCornerTest(uint32_t far_end, uint32_t p1, uint32_t p2, uint32_t p3);
// The dot product of the unit directions of the segments a-b and b-c (a corner's two legs, read
// from the nodes themselves): 0 when the second has no length, U when the first has none.
float PathSegmentsDot(uint32_t a, uint32_t b, uint32_t c);

}  // namespace tarn::sound
