// The runtime library's binary search over a sorted guest array.
#pragma once

#include <cstdint>

namespace orvix::console {

// Bisection over count elements of width bytes from base with the guest routine compare(key,
// element address) -> i32 (negative: the key sorts before the element). key is handed to compare
// as it is given, pointer or value. Returns the address of a matching element, or 0 (also on a
// thread without a guest context, which cannot call the routine, and for count × width beyond 4 GiB).
uint32_t GuestBsearch(uint32_t key, uint32_t base, uint32_t count, uint32_t width, uint32_t compare);

}  // namespace orvix::console
