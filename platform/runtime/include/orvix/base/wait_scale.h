// The bounds of waits on another thread's work (the GPU's, above all), stretched in a sanitizer
// build. Instrumented, the plug-in's host passes (resolves and transfers, texel by texel) run some
// ten times slower under ThreadSanitizer, a few times under AddressSanitizer, and a sanitizer run
// shares the machine's cores between several such programs: a bound that the normal build needs
// would take that slowness for a hang. Every such bound stretches here, in one place.
#pragma once

#include <chrono>

#if defined(__SANITIZE_THREAD__)
#define ORVIX_WAIT_SCALE 10
#elif defined(__SANITIZE_ADDRESS__)
#define ORVIX_WAIT_SCALE 3
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVIX_WAIT_SCALE 10
#elif __has_feature(address_sanitizer)
#define ORVIX_WAIT_SCALE 3
#endif
#endif
#ifndef ORVIX_WAIT_SCALE
#define ORVIX_WAIT_SCALE 1
#endif

namespace orvix {

inline constexpr int kWaitScale = ORVIX_WAIT_SCALE;

// A wait's bound: what the normal build needs, stretched in a sanitizer build.
template <class Rep, class Period>
constexpr std::chrono::duration<Rep, Period> ScaledWait(std::chrono::duration<Rep, Period> normal) {
  return normal * kWaitScale;
}

}  // namespace orvix
