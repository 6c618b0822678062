// The game's one shared random generator: a 32-bit seed word that particle emission and updates,
// mark placement, object creation and natives all advance with the same rule, without a lock.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::core {

inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kGameRandomSeed{0x82608F78};  // GameRandomSeed, RandomSeed

inline constexpr uint32_t kGameRandomMultiplier = 3877;
inline constexpr uint32_t kGameRandomIncrement = 29573;
inline constexpr uint32_t kGameRandomModulus = 139968;  // draws lie in 0 .. 139967

// One step of the generator: the product and sum wrap on 32 bits before the modulus.
constexpr uint32_t GameRandomStep(uint32_t seed) {
  return (seed * kGameRandomMultiplier + kGameRandomIncrement) % kGameRandomModulus;
}

// Advances the seed word by one step and gives the new seed.
inline uint32_t GameRandomNext() {
  const uint32_t seed = GameRandomStep(*kGameRandomSeed);
  *kGameRandomSeed = seed;
  return seed;
}

}  // namespace tarn::core
