/*
 * Gives the title the time in seconds and a pseudo-random sequence whose state is kept per thread.
 */
#include "orvix/console/crt_random.h"

#include <ctime>

#include "orvix/memory/byte_order.h"
#include "orvix/memory/memory.h"

namespace orvix::console {
namespace {

inline constexpr uint32_t kRandMultiplier = 214013;
inline constexpr uint32_t kRandIncrement = 2531011;

thread_local uint32_t t_rand_seed = 1;

}  // namespace

uint32_t GuestTime(uint32_t out) {
  const uint32_t now = uint32_t(std::time(nullptr));
  if (out != 0) *memory::Memory::active()->At<be<uint32_t>>(out) = now;
  return now;
}

void GuestSrand(uint32_t seed) { t_rand_seed = seed; }

int32_t GuestRand() {
  // Wraps modulo 2^32. From seed 1 the sum is 214013 + 2531011 = 2745024, which shifted right by
  // 16 gives 41 before the mask.
  t_rand_seed = t_rand_seed * kRandMultiplier + kRandIncrement;
  return int32_t((t_rand_seed >> 16) & uint32_t(kGuestRandMax));
}

}  // namespace orvix::console
