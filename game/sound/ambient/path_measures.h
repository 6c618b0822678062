// The planar measures of the wall and route routines over nodes, outlines (anchors) and links:
// squared distance, a line's intercept, the cosine between two edges, an outline's bounding box
// and its quick rejection of a segment, and the sideways nudge of a corner. An edge here is two
// consecutive words holding node addresses {first, second} (a PathSegment).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "game/core/guest_ref.h"
#include "game/sound/ambient/path_node.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

// The slope taken for a vertical edge, the nudge step and the nudge's sign factor.
inline constexpr float kSoundSteepSlope = 1.0e6f;
inline constexpr float kSoundNudgeStep = 0.01f;
inline constexpr float kSoundNudgeSign = -1.0f;

// A link between two nodes of a geometry.
struct SoundLink {
  orvix::be<uint32_t> a;  // PathNode
  orvix::be<uint32_t> b;  // PathNode
  orvix::be<float> value;
  orvix::be<int32_t> id;
  orvix::be<uint32_t> last;
};
static_assert(offsetof(SoundLink, value) == 8 && offsetof(SoundLink, id) == 12 && sizeof(SoundLink) == 20);

uint32_t SoundLinkInit(uint32_t link, uint32_t a, uint32_t b, float value, int32_t id, uint32_t last);
// The outline's first corner 0 and both box corners constructed; count and closed flag untouched.
uint32_t SoundAnchorInit(uint32_t anchor);
// The root of a planar measure, taken through double as the game takes it. The CRT's square root
// is the correctly rounded one, so the host's instruction inline gives the same bits without a call.
inline float SoundRoot(float square) { return float(std::sqrt(double(square))); }
// The squared planar distance between two nodes the caller holds; inline, as every route step
// measures a few.
inline float SoundNodeDistanceSquared(const PathNode& p, const PathNode& q) {
  const float dy = q.y - p.y;
  const float dx = q.x - p.x;
  return std::fma(dx, dx, dy * dy);
}
// The same between the nodes at two guest addresses.
inline float SoundPointDistanceSquared(uint32_t a, uint32_t b) {
  return SoundNodeDistanceSquared(core::GuestRef<PathNode>(a), core::GuestRef<PathNode>(b));
}
// Its root: the planar distance between two nodes.
float SoundPointDistance(uint32_t a, uint32_t b);
// The c of y = k·x + c through the edge's nodes, from its second node; a vertical edge takes the
// steep slope.
float SoundEdgeIntercept(uint32_t edge);
// The cosine between the directions of the two edges; 1 when either has no length.
float SoundEdgeCosine(uint32_t a, uint32_t b);
// The box from the corners (the first through the nodes' assign operation); an outline without
// corners keeps its box (logged).
void SoundAnchorBoundsUpdate(uint32_t anchor);
// 0 when both ends lie beyond one side of the box, else 1: a quick rejection only.
uint32_t SoundAnchorBoxTouchesSegment(uint32_t anchor, uint32_t edge);
// Moves corner i one step in x and in y, sideways to the line from corner j; indices past the
// outline are refused (logged).
void SoundVertexNudge(uint32_t anchor, uint32_t i, uint32_t j);

}  // namespace tarn::sound
