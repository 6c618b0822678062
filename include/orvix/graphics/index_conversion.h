// The index rewriting routines of primitive processing: primitive-reset detection and replacement,
// the conversion of triangle fans, line loops and quad lists into types the host draws, and the
// splitting of a reset-separated index stream into single primitives. They read guest index data
// in place and write host index buffers; values stay in guest byte order unless a transform swaps
// them. Scans and copies step singly up to the source's vector alignment and then work on vectors
// (16 bytes, or 32 where the processor has AVX2; the caller co-aligns the destination modulo 16);
// wherever source and destination overlap, every routine gives exactly the result of its
// single-step form.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "orvix/graphics/xenos.h"

namespace orvix::graphics {

// Index transforms: each maps a raw guest index word (or a vector of them) to the value written.
// Bytes are numbered from the least significant, b0..b3.
struct PassthroughIndexTransform {
  template <typename V>
  constexpr V operator()(V v) const {
    return v;
  }
};
// The endian modes of the same names followed by the 24-bit limit of guest indices.
struct To24NonSwappingIndexTransform {
  template <typename V>
  constexpr V operator()(V v) const {
    return v & 0x00FFFFFFu;
  }
};
struct To24Swapping8In16IndexTransform {  // (b1, b0, b3, 0)
  template <typename V>
  constexpr V operator()(V v) const {
    return ((v >> 8) & 0x00FF00FFu) | ((v & 0xFFu) << 8);
  }
};
struct To24Swapping8In32IndexTransform {  // (b3, b2, b1, 0)
  template <typename V>
  constexpr V operator()(V v) const {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v & 0xFF00u) << 8);
  }
};
struct To24Swapping16In32IndexTransform {  // (b2, b3, b0, 0)
  template <typename V>
  constexpr V operator()(V v) const {
    return (v >> 16) | ((v & 0xFFu) << 16);
  }
};

// One primitive of a reset-separated stream: guest indices [guest_offset, guest_offset +
// guest_index_count), converted into host_index_count indices.
struct SinglePrimitiveRange {
  uint32_t guest_offset;
  uint32_t guest_index_count;
  uint32_t host_index_count;
};

// Host index counts of the conversions, for n guest indices.
constexpr uint32_t GetTriangleFanListIndexCount(uint32_t n) { return n < 3 ? 0 : 3 * n - 6; }
constexpr uint32_t GetLineLoopStripIndexCount(uint32_t n) { return n < 2 ? 0 : n + 1; }
constexpr uint32_t GetQuadListTriangleListIndexCount(uint32_t n) { return (n / 4) * 6; }

// Reset indices: R is the reset index in guest byte order; M keeps the low 24 bits of a 32-bit
// index in guest byte order (the 24 bits that the guest GPU compares).
bool IsResetUsed(const uint16_t* src, uint32_t n, uint16_t reset_index);
bool IsResetUsed(const uint32_t* src, uint32_t n, uint32_t reset_index, uint32_t low_bits_mask);
// ffff_used is only looked for (and the whole range scanned) when the reset index is not 0xFFFF.
void Get16BitResetIndexUsage(const uint16_t* src, uint32_t n, uint16_t reset_index, bool& reset_used,
                             bool& ffff_used);
// Reset indices become the host's all-ones restart value; others are copied (widened with zeros).
void ReplaceResetIndex16To16(uint16_t* dst, const uint16_t* src, uint32_t n, uint16_t reset_index);
void ReplaceResetIndex16To24(uint32_t* dst, const uint16_t* src, uint32_t n, uint16_t reset_index);
// v = src[i] & M: 0xFFFFFFFF where v is the reset index, else v swapped by E, which is the 24-bit
// index in host order.
template <xenos::Endian E>
void ReplaceResetIndex32To24(uint32_t* dst, const uint32_t* src, uint32_t n, uint32_t reset_index,
                             uint32_t low_bits_mask);

// Conversions of n guest indices; T is uint16_t or uint32_t. A fan becomes the triangles
// (src[i-1], src[i], src[0]); a loop the strip src[0..n-1], src[0]; each whole quad a, b, c, d the
// triangles a, b, c and a, c, d.
template <typename T, typename Transform>
void TriangleFanToList(T* dst, const T* src, uint32_t n, Transform transform);
template <typename T, typename Transform>
void LineLoopToStrip(T* dst, const T* src, uint32_t n, Transform transform);
void LineLoopToStrip(uint16_t* dst, const uint16_t* src, uint32_t n, PassthroughIndexTransform transform);
void LineLoopToStrip(uint32_t* dst, const uint32_t* src, uint32_t n, PassthroughIndexTransform transform);
template <typename T, typename Transform>
void QuadListToTriangleList(T* dst, const T* src, uint32_t n, Transform transform);

// Appends the reset-separated primitives of src whose conversion writes something (count gives
// the host indices of a primitive of that many guest indices) and returns their host index total.
uint32_t GetMultiPrimitiveHostIndexCountAndRanges(std::function<uint32_t(uint32_t)> count, const uint16_t* src,
                                                  uint32_t n, uint16_t reset_index,
                                                  std::deque<SinglePrimitiveRange>& ranges);
uint32_t GetMultiPrimitiveHostIndexCountAndRanges(std::function<uint32_t(uint32_t)> count, const uint32_t* src,
                                                  uint32_t n, uint32_t reset_index, uint32_t low_bits_mask,
                                                  std::deque<SinglePrimitiveRange>& ranges);

// Converts each range in turn (fans, line loops and quad lists; other types write nothing), one
// after the other without restart markers.
template <typename T, typename Transform, typename RangeIterator>
void ConvertSinglePrimitiveRanges(T* dst, const T* src, xenos::PrimitiveType type, Transform transform,
                                  RangeIterator first, RangeIterator last) {
  for (RangeIterator range = first; range != last; ++range) {
    const T* range_src = src + range->guest_offset;
    switch (type) {
      case xenos::PrimitiveType::kTriangleFan:
        TriangleFanToList(dst, range_src, range->guest_index_count, transform);
        break;
      case xenos::PrimitiveType::kLineLoop:
        LineLoopToStrip(dst, range_src, range->guest_index_count, transform);
        break;
      case xenos::PrimitiveType::kQuadList:
        QuadListToTriangleList(dst, range_src, range->guest_index_count, transform);
        break;
      default:
        return;
    }
    dst += range->host_index_count;
  }
}

}  // namespace orvix::graphics
