// The vector loops of index conversion, compiled once for the baseline instruction set and, on
// x86, once more for AVX2 (32-byte vectors and byte shuffles), the faster chosen at run time.
// Every kernel steps singly until its source is vector-aligned, then runs on vectors, then ends
// singly; maps run on vectors only where that gives the single-step result (see MapIndices). The
// fan and quad-list steps run on unaligned vectors and leave what remains to their callers.
#pragma once

#include <cstdint>

namespace orvix::graphics {

// The whole vector steps of one conversion of disjoint buffers, by index type and transform:
// 16-bit indices as they are, 32-bit ones as they are, and by the To24 transform of each endian
// mode. Each returns where the single steps take over.
struct ConversionSteps {
  uint32_t (*keep_16)(uint16_t* dst, const uint16_t* src, uint32_t n);
  uint32_t (*keep_32)(uint32_t* dst, const uint32_t* src, uint32_t n);
  uint32_t (*to_24[4])(uint32_t* dst, const uint32_t* src, uint32_t n);
};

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
  // Fans: the first i whose triangle (src[i - 1], src[i], src[0]) is left to write (n >= 3).
  ConversionSteps fan;
  // Quad lists: the number of quads written.
  ConversionSteps quad;
};

extern const IndexKernels kBaselineIndexKernels;
#if defined(__x86_64__)
extern const IndexKernels kAvx2IndexKernels;
#endif

// The fastest kernels this processor runs.
const IndexKernels& ActiveIndexKernels();

}  // namespace orvix::graphics
