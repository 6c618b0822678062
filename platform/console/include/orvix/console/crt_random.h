// The console runtime library's clock in seconds and its per-thread pseudo-random generator.
#pragma once

#include <cstdint>

namespace orvix::console {

inline constexpr int32_t kGuestRandMax = 32767;

// Seconds since 1970-01-01 (UTC), also stored at out when out is not 0.
uint32_t GuestTime(uint32_t out);
// Seeds the calling thread's generator; a thread that never seeds starts from seed 1.
void GuestSrand(uint32_t seed);
// The calling thread's next value, 0 to kGuestRandMax: the runtime library's linear congruential
// step (seed · 214013 + 2531011, bits 16 to 30 of the new seed).
int32_t GuestRand();

}  // namespace orvix::console
