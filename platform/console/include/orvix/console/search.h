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

// The heap sort GuestQsort runs, over count elements named by index: less(a, b) orders them and
// swap(a, b) exchanges them. Every index it touches follows from the count alone, never from less's
// answers, so no answer can lead it outside the elements. A sort of host keys that must leave the
// elements less does not tell apart where GuestQsort leaves them runs this one.
template <class Less, class Swap>
void HeapSortIndexed(uint32_t count, Less less, Swap swap) {
  if (count < 2) return;
  // Restores the heap order below root within the first end elements.
  auto sift_down = [&](uint32_t root, uint32_t end) {
    for (;;) {
      const uint64_t left = uint64_t(root) * 2 + 1;
      if (left >= end) return;
      uint32_t child = uint32_t(left);
      if (child + 1 < end && less(child, child + 1)) ++child;
      if (!less(root, child)) return;
      swap(root, child);
      root = child;
    }
  };
  for (uint32_t root = count / 2; root-- > 0;) sift_down(root, count);
  for (uint32_t end = count - 1; end > 0; --end) {
    swap(0, end);
    sift_down(0, end);
  }
}

}  // namespace orvix::console
