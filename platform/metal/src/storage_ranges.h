// Storage buffers longer than the device's range limit (guest memory is 512 MiB; the software
// device reaches 128 MiB through one descriptor): the translated shaders read such a buffer as one
// array of words, and the stand-in binds it as several ranges, each access going by a switch to the
// range that holds its word. The software device has no non-uniform indexing of descriptor arrays,
// so the ranges are bindings of their own and the switch picks among them.
#pragma once

#include <cstdint>
#include <vector>

#include <vulkan/vulkan.h>

namespace orvix::metal::detail {

// Words in one range, as a shift: the largest power of two of bytes within the device's limit.
uint32_t RangeWordShift(const VkPhysicalDeviceLimits& limits);
inline VkDeviceSize RangeBytes(uint32_t word_shift) { return VkDeviceSize(4) << word_shift; }
// The ranges a buffer of `bytes` takes; 1 when it fits the limit whole.
uint32_t RangesFor(VkDeviceSize bytes, uint32_t word_shift);

struct SplitRequest {
  uint32_t set, binding, ranges;
};
// A block bound in `ranges` ranges: range 0 at its own binding, range k at `first_extra + k - 1`.
struct SplitBinding {
  uint32_t set, binding, ranges, first_extra;
  uint32_t BindingOf(uint32_t range) const { return range == 0 ? binding : first_extra + range - 1; }
};

// The module with each requested storage block (one runtime array of 32-bit words) bound in ranges
// of 2^word_shift words: every load, store and atomic of word w through an access chain into it goes,
// by a switch on w >> word_shift, to that range (the last one takes every higher w) at word
// w & (2^word_shift - 1). A block used in other ways, or from a loop's header block, stays whole and
// is not listed in `split`. The module as it was when it cannot be read.
std::vector<uint32_t> WithStorageRanges(const std::vector<uint32_t>& words, uint32_t word_shift,
                                        const std::vector<SplitRequest>& requests, std::vector<SplitBinding>* split);

}  // namespace orvix::metal::detail
