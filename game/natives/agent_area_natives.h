// The agent area natives: which area the current agent stands in or left, which area lies at or
// near a point, and the agent's remembered points and exit direction. An area mask of 0xFFFF stands
// for the agent's own area kind mask; without an agent it selects nothing, the area answers are 0
// and the point natives leave their outputs as they were.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The mask argument that stands for the agent's area kind mask.
inline constexpr uint16_t kAgentOwnAreaMask = 0xFFFF;
// How far the near-area point is set off the nearest edge.
inline constexpr float kAreaSnapOffset = 0.5f;

// flag 0: the area the agent left last. Otherwise the current area, or when there is none the
// first area holding the object's position (not stored).
uint32_t NativeFindAgentArea(uint8_t flag);
// first not 0: the first area that holds *point; 0: the innermost one.
uint32_t NativeFindAreaAt(uint32_t point, uint16_t mask, uint8_t first);
// The area whose outline edge lies nearest to *point, or 0. Also called directly by the outline
// offset natives.
uint32_t NativeFindNearArea(uint32_t point, uint16_t mask);
// The same area; *out gets the nearest edge point set off the edge.
uint32_t NativeFindNearAreaPoint(uint32_t out, uint32_t point, uint16_t mask);
// flag not 0: *out = the position at which the previous area was left. flag 0: the agent's area is
// brought up to date for the object's position first, and *out = that position.
void NativeGetAgentTargetPoint(uint32_t out, uint8_t flag);
// *first = where the agent crossed out of the previous area; *second = that edge's planar normal.
void NativeGetAgentAnchor(uint32_t first, uint32_t second);

}  // namespace tarn::natives
