/*
 * Converts guest index buffers to other primitive layouts: fans and quad lists become triangle
 * lists, line loops become strips, reset indices become all-ones values, and buffers are split
 * into ranges at their resets. Most loops run in the kernel table from ActiveIndexKernels(). The
 * code here checks for overlap where a kernel needs disjoint buffers, and finishes or replaces the
 * kernel's work with single steps. Callers provide a dst large enough for the converted count.
 */
#include "orvix/graphics/index_conversion.h"

#include <cstring>
#include <type_traits>

#include "index_kernels.h"

namespace orvix::graphics {
namespace {

// Addresses are compared as integers because ordering pointers into different arrays is
// unspecified. Ranges that merely touch are disjoint: 12 bytes at 100 and a range starting at 112
// pass.
bool BytesDisjoint(const void* a, size_t a_size, const void* b, size_t b_size) {
  const auto x = reinterpret_cast<uintptr_t>(a);
  const auto y = reinterpret_cast<uintptr_t>(b);
  return x >= y + b_size || y >= x + a_size;
}

// Whether a conversion writing dst_count indices may take its unrolled or vector path.
template <typename T>
bool Disjoint(const T* dst, uint32_t dst_count, const T* src, uint32_t src_count) {
  // The counts are widened before multiplying: 0x40000000 four-byte indices would wrap to 0 bytes
  // in 32 bits.
  return BytesDisjoint(dst, size_t(dst_count) * sizeof(T), src, size_t(src_count) * sizeof(T));
}

// The endian mode whose swap a To24 transform applies.
template <typename Transform>
constexpr xenos::Endian kTo24Endian = xenos::Endian::kNone;
template <>
constexpr xenos::Endian kTo24Endian<To24Swapping8In16IndexTransform> = xenos::Endian::k8in16;
template <>
constexpr xenos::Endian kTo24Endian<To24Swapping8In32IndexTransform> = xenos::Endian::k8in32;
template <>
constexpr xenos::Endian kTo24Endian<To24Swapping16In32IndexTransform> = xenos::Endian::k16in32;

// The vector steps of a conversion for the index type and transform.
template <typename T, typename Transform>
auto StepsFor(const ConversionSteps& steps) {
  if constexpr (std::is_same_v<T, uint16_t>) {
    static_assert(std::is_same_v<Transform, PassthroughIndexTransform>);
    return steps.keep_16;
  } else if constexpr (std::is_same_v<Transform, PassthroughIndexTransform>) {
    return steps.keep_32;
  } else {
    // The enum value is the table index, so the to_24 entries built in MakeIndexKernels must stay
    // in the order of xenos::Endian.
    return steps.to_24[uint32_t(kTo24Endian<Transform>)];
  }
}

}  // namespace

bool IsResetUsed(const uint16_t* src, uint32_t n, uint16_t reset_index) {
  // The search returns n when nothing matches, so an empty buffer gives false.
  return ActiveIndexKernels().find_first_16(src, n, reset_index) < n;
}

// The mask is applied to the source indices but not to reset_index, so a reset index with bits
// outside the mask is not found.
bool IsResetUsed(const uint32_t* src, uint32_t n, uint32_t reset_index, uint32_t low_bits_mask) {
  return ActiveIndexKernels().find_first_32(src, n, reset_index, low_bits_mask) < n;
}

void Get16BitResetIndexUsage(const uint16_t* src, uint32_t n, uint16_t reset_index, bool& reset_used,
                             bool& ffff_used) {
  ffff_used = false;
  // When 0xFFFF is itself the reset index, its occurrences are resets and not ordinary indices, so
  // ffff_used stays false.
  if (reset_index == 0xFFFF) {
    reset_used = IsResetUsed(src, n, reset_index);
    return;
  }
  ActiveIndexKernels().reset_index_usage_16(src, n, reset_index, reset_used, ffff_used);
}

// The buffers may overlap, since the kernel itself falls back to single steps where vectors would
// change the result.
void ReplaceResetIndex16To16(uint16_t* dst, const uint16_t* src, uint32_t n, uint16_t reset_index) {
  ActiveIndexKernels().replace_16_to_16(dst, src, n, reset_index);
}

// Widens each index to 32 bits: with reset index 9, the input 5, 9, 7 becomes 5, 0xFFFFFFFF, 7.
void ReplaceResetIndex16To24(uint32_t* dst, const uint16_t* src, uint32_t n, uint16_t reset_index) {
  if (BytesDisjoint(dst, size_t(n) * 4, src, size_t(n) * 2)) {
    ActiveIndexKernels().replace_16_to_24(dst, src, n, reset_index);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) dst[i] = src[i] == reset_index ? 0xFFFFFFFFu : src[i];
}

// The kernel masks each index and compares it before swapping bytes, so reset_index must be in the
// byte order of the source.
template <xenos::Endian E>
void ReplaceResetIndex32To24(uint32_t* dst, const uint32_t* src, uint32_t n, uint32_t reset_index,
                             uint32_t low_bits_mask) {
  ActiveIndexKernels().replace_32_to_24[uint32_t(E)](dst, src, n, reset_index, low_bits_mask);
}

// Writes 3 * (n - 2) indices, with the hub last in each triangle: 10, 11, 12, 13 becomes 11, 12,
// 10 and 12, 13, 10. Fewer than three indices write nothing.
template <typename T, typename Transform>
void TriangleFanToList(T* dst, const T* src, uint32_t n, Transform transform) {
  if (n < 3) return;
  uint32_t i = 2;
  if (Disjoint(dst, GetTriangleFanListIndexCount(n), src, n)) {
    // The kernel returns the first i it left unwritten. With four 32-bit lanes and n = 11 it
    // covers i = 2 to 9 and returns 10, leaving one triangle to the loop.
    i = StepsFor<T, Transform>(ActiveIndexKernels().fan)(dst, src, n);
  }
  // Single steps read each source index just before the writes that need it, so that overlapping
  // buffers behave as this loop alone would.
  for (; i < n; ++i) {
    T* out = dst + 3 * (i - 2);
    const T a = T(transform(src[i - 1]));
    const T b = T(transform(src[i]));
    const T c = T(transform(src[0]));
    out[0] = a;
    out[1] = b;
    out[2] = c;
  }
}

// Writes n + 1 indices, repeating the first to close the loop: 7, 8, 9 becomes 7, 8, 9, 7. Fewer
// than two indices write nothing.
template <typename T, typename Transform>
void LineLoopToStrip(T* dst, const T* src, uint32_t n, Transform transform) {
  if (n < 2) return;
  if (Disjoint(dst, n + 1, src, n)) {
    ActiveIndexKernels().to_24[uint32_t(kTo24Endian<Transform>)](dst, src, n);
    dst[n] = T(transform(src[0]));
    return;
  }
  for (uint32_t i = 0; i < n; ++i) dst[i] = T(transform(src[i]));
  dst[n] = T(transform(src[0]));
}

namespace {

template <typename T>
void CopyLineLoopToStrip(T* dst, const T* src, uint32_t n) {
  if (n < 2) return;
  if (Disjoint(dst, n + 1, src, n)) {
    std::memcpy(dst, src, size_t(n) * sizeof(T));
  } else {
    // Copies forward one index at a time instead of using memmove: where dst starts inside src,
    // later reads see earlier writes, as in the other single-step loops.
    for (uint32_t i = 0; i < n; ++i) dst[i] = src[i];
  }
  dst[n] = src[0];
}

}  // namespace

// As non-templates, these two overloads win over the template above for passthrough calls. They
// also give 16-bit indices a route, since the to_24 kernels take only 32-bit ones.
void LineLoopToStrip(uint16_t* dst, const uint16_t* src, uint32_t n, PassthroughIndexTransform) {
  CopyLineLoopToStrip(dst, src, n);
}

void LineLoopToStrip(uint32_t* dst, const uint32_t* src, uint32_t n, PassthroughIndexTransform) {
  CopyLineLoopToStrip(dst, src, n);
}

// One quad's four indices become two triangles (a b c, a c d); all four are read before any is written.
template <typename T, typename Transform>
inline void QuadToTriangles(T* out, const T* in, Transform transform) {
  const T a = T(transform(in[0]));
  const T b = T(transform(in[1]));
  const T c = T(transform(in[2]));
  const T d = T(transform(in[3]));
  out[0] = a;
  out[1] = b;
  out[2] = c;
  out[3] = a;
  out[4] = c;
  out[5] = d;
}

// Leftover indices are dropped: n = 10 makes 2 quads, so 12 indices are written and the last 2
// inputs ignored.
template <typename T, typename Transform>
void QuadListToTriangleList(T* dst, const T* src, uint32_t n, Transform transform) {
  const uint32_t quads = n / 4;
  uint32_t q = 0;
  if (Disjoint(dst, GetQuadListTriangleListIndexCount(n), src, n)) {
    // Here the kernel's result counts quads, not indices. With four 32-bit lanes it takes two
    // quads per step, so of 5 quads it writes 4 and the loop adds the last.
    q = StepsFor<T, Transform>(ActiveIndexKernels().quad)(dst, src, n);
  }
  // Single steps, which stay right when dst overlaps src.
  for (; q < quads; ++q) {
    QuadToTriangles(dst + 6 * q, src + 4 * q, transform);
  }
}

namespace {

// The unnamed mask parameter gives both overloads one shape, so SplitAtResetIndices can call
// either.
uint32_t FindResetIndex(const uint16_t* src, uint32_t n, uint16_t reset_index, uint16_t) {
  return ActiveIndexKernels().find_first_16(src, n, reset_index);
}
uint32_t FindResetIndex(const uint32_t* src, uint32_t n, uint32_t reset_index, uint32_t mask) {
  return ActiveIndexKernels().find_first_32(src, n, reset_index, mask);
}

// Each run between resets is passed to count and recorded only if that gives a nonzero host count.
// For 1, 2, 3, R, R, 4, 5, 6 the runs (start, length) are (0, 3), (4, 0) and (5, 3). Ranges are
// appended, so earlier entries in the deque remain.
template <typename T>
uint32_t SplitAtResetIndices(const std::function<uint32_t(uint32_t)>& count, const T* src, uint32_t n, T reset_index,
                             T mask, std::deque<SinglePrimitiveRange>& ranges) {
  uint32_t total = 0;
  uint32_t start = 0;
  while (true) {
    const uint32_t end = start + FindResetIndex(src + start, n - start, reset_index, mask);
    const uint32_t length = end - start;
    const uint32_t host_count = count(length);
    if (host_count != 0) {
      ranges.push_back({start, length, host_count});
      total += host_count;
    }
    if (end >= n) return total;
    // Steps over the reset itself. If it was the last index, start becomes n and one more pass
    // with length 0 ends the loop.
    start = end + 1;
  }
}

}  // namespace

uint32_t GetMultiPrimitiveHostIndexCountAndRanges(std::function<uint32_t(uint32_t)> count, const uint16_t* src,
                                                  uint32_t n, uint16_t reset_index,
                                                  std::deque<SinglePrimitiveRange>& ranges) {
  return SplitAtResetIndices<uint16_t>(count, src, n, reset_index, 0xFFFF, ranges);
}

uint32_t GetMultiPrimitiveHostIndexCountAndRanges(std::function<uint32_t(uint32_t)> count, const uint32_t* src,
                                                  uint32_t n, uint32_t reset_index, uint32_t low_bits_mask,
                                                  std::deque<SinglePrimitiveRange>& ranges) {
  return SplitAtResetIndices<uint32_t>(count, src, n, reset_index, low_bits_mask, ranges);
}

// The members of the template families.
template void ReplaceResetIndex32To24<xenos::Endian::kNone>(uint32_t*, const uint32_t*, uint32_t, uint32_t,
                                                            uint32_t);
template void ReplaceResetIndex32To24<xenos::Endian::k8in16>(uint32_t*, const uint32_t*, uint32_t, uint32_t,
                                                             uint32_t);
template void ReplaceResetIndex32To24<xenos::Endian::k8in32>(uint32_t*, const uint32_t*, uint32_t, uint32_t,
                                                             uint32_t);
template void ReplaceResetIndex32To24<xenos::Endian::k16in32>(uint32_t*, const uint32_t*, uint32_t, uint32_t,
                                                              uint32_t);

// These instantiations decide which type and transform pairs other units can link. 16-bit indices
// appear only with the passthrough transform, which StepsFor enforces.
#define ORVIX_INDEX_CONVERSIONS(T, Transform)                                         \
  template void TriangleFanToList<T, Transform>(T*, const T*, uint32_t, Transform);   \
  template void QuadListToTriangleList<T, Transform>(T*, const T*, uint32_t, Transform)
ORVIX_INDEX_CONVERSIONS(uint16_t, PassthroughIndexTransform);
ORVIX_INDEX_CONVERSIONS(uint32_t, PassthroughIndexTransform);
ORVIX_INDEX_CONVERSIONS(uint32_t, To24NonSwappingIndexTransform);
ORVIX_INDEX_CONVERSIONS(uint32_t, To24Swapping8In16IndexTransform);
ORVIX_INDEX_CONVERSIONS(uint32_t, To24Swapping8In32IndexTransform);
ORVIX_INDEX_CONVERSIONS(uint32_t, To24Swapping16In32IndexTransform);
#undef ORVIX_INDEX_CONVERSIONS

// Line loops are listed apart from the macro because their passthrough forms are the ordinary
// overloads above.
template void LineLoopToStrip<uint32_t, To24NonSwappingIndexTransform>(uint32_t*, const uint32_t*, uint32_t,
                                                                      To24NonSwappingIndexTransform);
template void LineLoopToStrip<uint32_t, To24Swapping8In16IndexTransform>(uint32_t*, const uint32_t*, uint32_t,
                                                                        To24Swapping8In16IndexTransform);
template void LineLoopToStrip<uint32_t, To24Swapping8In32IndexTransform>(uint32_t*, const uint32_t*, uint32_t,
                                                                        To24Swapping8In32IndexTransform);
template void LineLoopToStrip<uint32_t, To24Swapping16In32IndexTransform>(uint32_t*, const uint32_t*, uint32_t,
                                                                         To24Swapping16In32IndexTransform);

}  // namespace orvix::graphics
