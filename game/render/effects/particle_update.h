// Per-frame particle updates: the 44-byte particles of ballistic and swarm systems and the 64-byte
// oriented ones, with the colour blend and the spin about a quaternion's own second axis.
#pragma once

#include <cstdint>

#include "game/math/types.h"

namespace tarn::render {

// Each channel start + trunc(t × (end − start)) mod 256, only the low byte of each argument
// counting; packed alpha<<24 | red<<16 | green<<8 | blue.
uint32_t ColorLerpArgb(uint32_t red0, uint32_t red1, uint32_t green0, uint32_t green1, uint32_t blue0,
                       uint32_t blue1, uint32_t alpha0, uint32_t alpha1, float t);

// q becomes the turn by the angle about the second axis of q's own frame, normalised (all zero
// when the result has no length).
void QuatAboutOwnYAxis(math::Quat* q, float angle);

// Advance a system of 44-byte particles (layout 1) by one frame step: accumulate, emit, then move,
// age, colour and remove them by the definition's kind.
void ParticleSystemUpdate(uint32_t system, float step);
// The same for 64-byte oriented particles, each also turned by the orientation flags.
void OrientedParticleSystemUpdate(uint32_t system, float step);

// The four-component normalisation of the particle orientations: one refinement of 1/√n.
void QuatNormaliseRefined(math::Quat* q);

}  // namespace tarn::render
