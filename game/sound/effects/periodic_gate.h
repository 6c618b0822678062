// The periodic gate of the band-pass sound effect: over every period of the gate frequency, the
// frames of its first half are filled with zero (mode 0) or scaled by the reciprocal half period
// (mode 1, which flips the sign of the second half instead of leaving it).
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

enum GateMode : uint32_t {
  kGateFill = 0,
  kGateScaleAndFlip = 1,
};

// Embedded in the band-pass effect; the effect's parameter setter writes mode, frequency and
// changed.
struct GateState {
  be<uint32_t> mode;
  be<uint32_t> changed;    // asks the next run to derive the period from the frequency
  be<float> frequency;     // Hz
  be<uint32_t> position;   // frames into the period
  be<uint32_t> period;     // frames
  be<uint32_t> half;       // period >> 1
};
static_assert(offsetof(GateState, frequency) == 8 && offsetof(GateState, position) == 12);
static_assert(offsetof(GateState, half) == 20 && sizeof(GateState) == 24);

// The fill value of mode 0.
inline constexpr float kGateFillValue = 0.0f;

// Derives the period first when asked (the position rescaled to keep its phase), then gates the
// buffer's block in place: 0, or kEffectBlockRefused for a mode other than 0 and 1 (the position
// kept) and for a block that runs past guest memory. A frequency that is not above 0, or one that
// gives fewer than one frame per period, makes a period of 0: nothing is gated and the position is
// 0. A half period of 0 gates nothing either. Every channel sees the same pattern; the position
// then moves on by the block's frames, modulo the period.
int32_t GateProcess(uint32_t gate, uint32_t buffer);

}  // namespace tarn::sound
