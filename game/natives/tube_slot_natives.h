// The natives that adjust a tube by its slot index (physics::g_slot_table): the settings of its
// blocks, the position of a point, the solver's pass count and the tube's velocity retention. The
// tube driver reads them on its next period.
//
// Other names: a block is one of the instance's force sources (point A its acceleration, point B
// its line origin, values A to E its ramp time, target and current strength, inner and outer
// radius, the block byte its type); the mode nibble is the solver setup's pass count, the tube
// value the velocity retention, the select bit the current-buffer bit.
//
// A slot index past the table, an unclaimed slot (no points), a block past the slot's force sources
// or a point past its points, and a vector that cannot be read, leave the call without effect.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The block defaults: on at a constant strength of one.
inline constexpr float kTubeBlockConstant = -1.0f;  // a ramp time below rest: constant
inline constexpr float kTubeBlockStrength = 1.0f;

void NativeTubeBlockSetup(uint32_t slot, uint32_t block, uint32_t type, float inner, float outer);
void NativeTubeBlockSetPoint(uint32_t slot, uint32_t block, uint32_t a);
void NativeTubeBlockSetPoints(uint32_t slot, uint32_t block, uint32_t a, uint32_t b);
void NativeTubeBlockSetValues(uint32_t slot, uint32_t block, float ramp_time, float target);
// The non-current buffer of the point; a held point gets both.
void NativeTubeSetPointPosition(uint32_t slot, uint32_t point, uint32_t v);
// The low four bits of value become the pass count; the force-source count stays.
void NativeTubeSetMode(uint32_t slot, uint32_t value);
void NativeTubeSetValue(uint32_t slot, float retention);

}  // namespace tarn::natives
