// The runtime library's binary search over a sorted guest array, and its in-place sort.
#pragma once

#include <cstdint>

namespace orvix::console {

// Bisection over count elements of width bytes from base with the guest routine compare(key,
// element address) -> i32 (negative: the key sorts before the element). key is handed to compare
// as it is given, pointer or value. Returns the address of a matching element, or 0 (also on a
// thread without a guest context, which cannot call the routine, and for count × width beyond 4 GiB).
uint32_t GuestBsearch(uint32_t key, uint32_t base, uint32_t count, uint32_t width, uint32_t compare);

// Sorts count elements of width bytes from base in place, ascending by the guest routine
// compare(element address, element address) -> i32. The order of equal elements is not kept.
// Whatever compare answers (never 0, inconsistent, changing between calls), the sort hands it only
// addresses of elements of the array and moves bytes only inside it, and ends after O(n log n)
// calls. Nothing happens for fewer than two elements, a width of 0, count × width beyond 4 GiB, or
// on a thread without a guest context.
void GuestQsort(uint32_t base, uint32_t count, uint32_t width, uint32_t compare);

}  // namespace orvix::console
