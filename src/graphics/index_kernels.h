// The vector loops of index conversion, compiled once for the baseline instruction set and, on
// x86, once more for AVX2 (32-byte vectors and byte shuffles), the faster chosen at run time.
// Every kernel steps singly until its source is vector-aligned, then runs on vectors, then ends
// singly; maps run on vectors only where that gives the single-step result (see MapIndices).
#pragma once

#include <cstdint>

namespace orvix::graphics {

struct IndexKernels {
  // The first i < n with (src[i] & mask) == value, or n.
  uint32_t (*find_first_16)(const uint16_t* src, uint32_t n, uint16_t value);
  uint32_t (*find_first_32)(const uint32_t* src, uint32_t n, uint32_t value, uint32_t mask);
  void (*reset_index_usage_16)(const uint16_t* src, uint32_t n, uint16_t reset_index, bool& reset_used,
                               bool& ffff_used);
  void (*replace_16_to_16)(uint16_t* dst, const uint16_t* src, uint32_t n, uint16_t reset_index);
  // dst and src do not overlap.
  void (*replace_16_to_24)(uint32_t* dst, const uint16_t* src, uint32_t n, uint16_t reset_index);
  // By endian mode.
  void (*replace_32_to_24[4])(uint32_t* dst, const uint32_t* src, uint32_t n, uint32_t reset_index,
                              uint32_t mask);
  // dst[i] = To24 transform of src[i], by endian mode of the transform.
  void (*to_24[4])(uint32_t* dst, const uint32_t* src, uint32_t n);
};

extern const IndexKernels kBaselineIndexKernels;
#if defined(__x86_64__)
extern const IndexKernels kAvx2IndexKernels;
#endif

// The fastest kernels this processor runs.
const IndexKernels& ActiveIndexKernels();

}  // namespace orvix::graphics
