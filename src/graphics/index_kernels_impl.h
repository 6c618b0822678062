// The kernels of index_kernels.h, for each translation unit that builds a kernel table for its
// own instruction set: everything here has internal linkage, so that the copies stay apart, and
// uses no library template that another unit could share in a copy built for other instructions.
#pragma once

#include <cstring>
#include <type_traits>
#include <utility>

#include "index_kernels.h"
#include "orvix/graphics/index_conversion.h"

namespace orvix::graphics {
namespace {

// Vectors of the compiler's vector extension: element-wise operators, shifts, comparisons (all
// ones where true) and shuffles.
#if defined(__AVX2__)
constexpr uint32_t kVectorBytes = 32;
#else
constexpr uint32_t kVectorBytes = 16;
#endif
typedef uint8_t U8xN __attribute__((vector_size(kVectorBytes)));
typedef uint16_t U16xN __attribute__((vector_size(kVectorBytes)));
typedef uint32_t U32xN __attribute__((vector_size(kVectorBytes)));
typedef uint64_t U64xN __attribute__((vector_size(kVectorBytes)));

template <typename T>
struct VectorOf;
template <>
struct VectorOf<uint16_t> {
  using Type = U16xN;
};
template <>
struct VectorOf<uint32_t> {
  using Type = U32xN;
};
template <typename T>
using Vector = typename VectorOf<T>::Type;
template <typename T>
constexpr uint32_t kLanes = kVectorBytes / sizeof(T);

template <typename T>
Vector<T> Splat(T value) {
  return Vector<T>{} + value;
}
template <typename V>
V LoadAligned(const void* p) {
  return *static_cast<const V*>(p);
}
template <typename V>
V LoadUnaligned(const void* p) {
  V v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}
template <typename V>
void StoreUnaligned(void* p, V v) {
  std::memcpy(p, &v, sizeof(v));
}
// Lane permutations by a constant mask vector: GCC's builtin, or a lane loop elsewhere (clang has no
// variable-mask form), which compiles to the same shuffles.
template <typename V, typename M>
V Shuffle(V a, M mask) {
#if defined(__clang__)
  V out{};
  constexpr uint32_t lanes = sizeof(V) / sizeof(a[0]);
  for (uint32_t i = 0; i < lanes; ++i) out[i] = a[mask[i] % lanes];
  return out;
#else
  return __builtin_shuffle(a, mask);
#endif
}
template <typename V, typename M>
V Shuffle(V a, V b, M mask) {
#if defined(__clang__)
  V out{};
  constexpr uint32_t lanes = sizeof(V) / sizeof(a[0]);
  for (uint32_t i = 0; i < lanes; ++i) {
    const uint32_t k = mask[i] % (2 * lanes);
    out[i] = k < lanes ? a[k] : b[k - lanes];
  }
  return out;
#else
  return __builtin_shuffle(a, b, mask);
#endif
}

template <typename V>
bool AnyLane(V mask) {
  const U64xN words = reinterpret_cast<U64xN&>(mask);
  uint64_t any = 0;
  for (uint32_t i = 0; i < kVectorBytes / 8; ++i) any |= words[i];
  return any != 0;
}

// Elements to step singly before p reaches vector alignment, at most n.
template <typename T>
uint32_t ElementsBeforeAlignment(const T* p, uint32_t n) {
  const uint32_t misalignment = uint32_t(reinterpret_cast<uintptr_t>(p) & (kVectorBytes - 1));
  const uint32_t head = ((kVectorBytes - misalignment) & (kVectorBytes - 1)) / uint32_t(sizeof(T));
  return head < n ? head : n;
}

bool BytesOverlap(const void* a, size_t a_size, const void* b, size_t b_size) {
  const auto x = reinterpret_cast<uintptr_t>(a);
  const auto y = reinterpret_cast<uintptr_t>(b);
  return x < y + b_size && y < x + a_size;
}

// An element-wise map may run on vectors unless dst overlaps src from above: a vector reads its
// source lanes before it stores, so in place and lower destinations give the single-step result.
template <typename T>
bool MapMayRunOnVectors(const T* dst, const T* src, uint32_t n) {
  return dst <= src || !BytesOverlap(dst, size_t(n) * sizeof(T), src, size_t(n) * sizeof(T));
}

// dst[i] = op(src[i]) for i < n; op takes a scalar index or a vector of them.
template <typename T, typename Op>
void MapIndices(T* dst, const T* src, uint32_t n, Op op) {
  uint32_t i = 0;
  if (MapMayRunOnVectors(dst, src, n)) {
    for (const uint32_t head = ElementsBeforeAlignment(src, n); i < head; ++i) dst[i] = T(op(src[i]));
#pragma GCC unroll 4
    for (; i + kLanes<T> <= n; i += kLanes<T>) StoreUnaligned(dst + i, op(LoadAligned<Vector<T>>(src + i)));
  }
  for (; i < n; ++i) dst[i] = T(op(src[i]));
}

template <typename T>
uint32_t FindFirst(const T* src, uint32_t n, T value, T mask) {
  uint32_t i = 0;
  for (const uint32_t head = ElementsBeforeAlignment(src, n); i < head; ++i) {
    if (T(src[i] & mask) == value) return i;
  }
  const Vector<T> value_vector = Splat(value);
  const Vector<T> mask_vector = Splat(mask);
  // Four vectors per test of the comparison result; the match is then found singly.
  constexpr uint32_t kBlock = 4 * kLanes<T>;
  for (; i + kBlock <= n; i += kBlock) {
    Vector<T> found = {};
#pragma GCC unroll 4
    for (uint32_t j = 0; j < kBlock; j += kLanes<T>) {
      found |= Vector<T>((LoadAligned<Vector<T>>(src + i + j) & mask_vector) == value_vector);
    }
    if (AnyLane(found)) break;
  }
  for (; i < n; ++i) {
    if (T(src[i] & mask) == value) return i;
  }
  return n;
}

uint32_t FindFirst16(const uint16_t* src, uint32_t n, uint16_t value) {
  return FindFirst<uint16_t>(src, n, value, 0xFFFF);
}
uint32_t FindFirst32(const uint32_t* src, uint32_t n, uint32_t value, uint32_t mask) {
  return FindFirst<uint32_t>(src, n, value, mask);
}

void ResetIndexUsage16(const uint16_t* src, uint32_t n, uint16_t reset_index, bool& reset_used, bool& ffff_used) {
  uint32_t i = 0;
  bool reset_found = false;
  bool ffff_found = false;
  for (const uint32_t head = ElementsBeforeAlignment(src, n); i < head; ++i) {
    reset_found |= src[i] == reset_index;
    ffff_found |= src[i] == 0xFFFF;
  }
  const U16xN reset_vector = Splat(reset_index);
  const U16xN ffff_vector = Splat(uint16_t(0xFFFF));
  U16xN reset_lanes = {};
  U16xN ffff_lanes = {};
#pragma GCC unroll 4
  for (; i + kLanes<uint16_t> <= n; i += kLanes<uint16_t>) {
    const U16xN v = LoadAligned<U16xN>(src + i);
    reset_lanes |= U16xN(v == reset_vector);
    ffff_lanes |= U16xN(v == ffff_vector);
  }
  for (; i < n; ++i) {
    reset_found |= src[i] == reset_index;
    ffff_found |= src[i] == 0xFFFF;
  }
  reset_used = reset_found || AnyLane(reset_lanes);
  ffff_used = ffff_found || AnyLane(ffff_lanes);
}

void Replace16To16(uint16_t* dst, const uint16_t* src, uint32_t n, uint16_t reset_index) {
  const U16xN reset_vector = Splat(reset_index);
  MapIndices(dst, src, n, [&](auto v) {
    if constexpr (std::is_same_v<decltype(v), U16xN>) {
      return v | U16xN(v == reset_vector);
    } else {
      return v == reset_index ? uint16_t(0xFFFF) : v;
    }
  });
}

// Interleaves two vectors of 16-bit halves into the 32-bit words (low[i], high[i]): the first half
// of the words, and the second.
template <size_t... kI>
constexpr U16xN InterleaveMask(std::index_sequence<kI...>, uint16_t first) {
  return U16xN{uint16_t(first + kI / 2 + (kI % 2) * kLanes<uint16_t>)...};
}
constexpr U16xN kInterleaveFirst = InterleaveMask(std::make_index_sequence<kLanes<uint16_t>>(), 0);
constexpr U16xN kInterleaveSecond =
    InterleaveMask(std::make_index_sequence<kLanes<uint16_t>>(), uint16_t(kLanes<uint16_t> / 2));

void Replace16To24(uint32_t* dst, const uint16_t* src, uint32_t n, uint16_t reset_index) {
  auto single = [&](uint16_t v) { return v == reset_index ? 0xFFFFFFFFu : uint32_t(v); };
  uint32_t i = 0;
  for (const uint32_t head = ElementsBeforeAlignment(src, n); i < head; ++i) dst[i] = single(src[i]);
  const U16xN reset_vector = Splat(reset_index);
#pragma GCC unroll 2
  for (; i + kLanes<uint16_t> <= n; i += kLanes<uint16_t>) {
    const U16xN v = LoadAligned<U16xN>(src + i);
    // A replaced index is all ones in both halves; any other is its value widened with zeros.
    const U16xN high = U16xN(v == reset_vector);
    const U16xN low = v | high;
    StoreUnaligned(dst + i, Shuffle(low, high, kInterleaveFirst));
    StoreUnaligned(dst + i + kLanes<uint16_t> / 2, Shuffle(low, high, kInterleaveSecond));
  }
  for (; i < n; ++i) dst[i] = single(src[i]);
}

// The byte swaps of the endian modes, on one word or on a vector of them: shifts, or for vectors
// a byte shuffle where the instruction set has one.
template <xenos::Endian E, typename V>
V ShiftSwap(V v) {
  if constexpr (E == xenos::Endian::k8in16) {
    return ((v & 0x00FF00FFu) << 8) | ((v >> 8) & 0x00FF00FFu);
  } else if constexpr (E == xenos::Endian::k16in32) {
    return (v << 16) | (v >> 16);
  } else if constexpr (E == xenos::Endian::k8in32) {
    return ShiftSwap<xenos::Endian::k8in16>(ShiftSwap<xenos::Endian::k16in32>(v));
  } else {
    return v;
  }
}

#if defined(__SSSE3__) || !defined(__x86_64__)
constexpr bool kHasByteShuffle = true;
#else
constexpr bool kHasByteShuffle = false;
#endif

template <size_t... kI>
constexpr U8xN SwapMask(std::index_sequence<kI...>, const uint8_t (&word)[4]) {
  return U8xN{uint8_t(kI / 4 * 4 + word[kI % 4])...};
}

template <xenos::Endian E, typename V>
V Swap(V v) {
  if constexpr (std::is_same_v<V, U32xN> && kHasByteShuffle) {
    constexpr uint8_t kWord[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {3, 2, 1, 0}, {2, 3, 0, 1}};
    constexpr U8xN kMask = SwapMask(std::make_index_sequence<kVectorBytes>(), kWord[uint32_t(E)]);
    return U32xN(Shuffle(U8xN(v), kMask));
  } else {
    return ShiftSwap<E>(v);
  }
}

template <xenos::Endian E>
void Replace32To24(uint32_t* dst, const uint32_t* src, uint32_t n, uint32_t reset_index, uint32_t mask) {
  const U32xN reset_vector = Splat(reset_index);
  const U32xN mask_vector = Splat(mask);
  MapIndices(dst, src, n, [&](auto raw) {
    if constexpr (std::is_same_v<decltype(raw), U32xN>) {
      const U32xN v = raw & mask_vector;
      return Swap<E>(v) | U32xN(v == reset_vector);
    } else {
      const uint32_t v = raw & mask;
      return v == reset_index ? 0xFFFFFFFFu : Swap<E>(v);
    }
  });
}

// The index transforms, on one word or on a vector of them.
struct KeepIndex {
  template <typename V>
  V operator()(V v) const {
    return v;
  }
};
// The To24 transform of E: the swap, then the low 24 bits.
template <xenos::Endian E>
struct To24Index {
  template <typename V>
  V operator()(V v) const {
    return Swap<E>(v) & 0x00FFFFFFu;
  }
};

template <xenos::Endian E>
void To24(uint32_t* dst, const uint32_t* src, uint32_t n) {
  MapIndices(dst, src, n, To24Index<E>());
}

// Fans and quad lists run in steps that each write three vectors of indices, each vector made of
// segments that are shuffles of one source window each. Byte shuffles stay within 16-byte halves,
// so 16-bit indices shuffle in segments of 16 bytes; 32-bit ones shuffle whole words across the
// vector, which is then one segment.
template <typename T>
constexpr uint32_t kSegmentLanes = sizeof(T) == 2 ? 8 : kLanes<T>;

// Output p of a step (of 3 L, for L lanes) is the step's source element Element(p), or the fill
// value where that is negative. A step is made of groups of kGroupOutputs outputs, group g taking
// kGroupInputs source elements from g * kGroupStride on.
struct FanStep {  // L triangles (s[k], s[k + 1], fill) for k < L, from s[0 .. L]
  static constexpr uint32_t kGroupOutputs = 3, kGroupInputs = 2, kGroupStride = 1;
  static constexpr uint32_t SourceElements(uint32_t lanes) { return lanes + 1; }
  static constexpr int Element(uint32_t p) { return p % 3 == 2 ? -1 : int(p / 3 + p % 3); }
};
struct QuadStep {  // L / 2 quads (a, b, c, d) into (a, b, c, a, c, d), from s[0 .. 2 L - 1]
  static constexpr uint32_t kGroupOutputs = 6, kGroupInputs = 4, kGroupStride = 4;
  static constexpr uint32_t SourceElements(uint32_t lanes) { return 2 * lanes; }
  static constexpr int Element(uint32_t p) {
    constexpr int kCorner[6] = {0, 1, 2, 0, 2, 3};
    return int(p / 6 * 4) + kCorner[p % 6];
  }
};

// The source window of output segment g: from the lowest element the segment takes, moved down
// where it would end past the step's source.
template <typename Step>
constexpr uint32_t Window(uint32_t g, uint32_t lanes, uint32_t segment_lanes) {
  uint32_t lowest = Step::SourceElements(lanes);
  for (uint32_t p = g * segment_lanes; p < (g + 1) * segment_lanes; ++p) {
    const int element = Step::Element(p);
    if (element >= 0 && uint32_t(element) < lowest) lowest = uint32_t(element);
  }
  const uint32_t last = Step::SourceElements(lanes) - segment_lanes;
  return lowest < last ? lowest : last;
}

// Whether every window holds the elements its segment takes.
template <typename Step>
constexpr bool WindowsHoldTheirElements(uint32_t lanes, uint32_t segment_lanes) {
  for (uint32_t p = 0; p < 3 * lanes; ++p) {
    const uint32_t window = Window<Step>(p / segment_lanes, lanes, segment_lanes);
    const int element = Step::Element(p);
    if (element >= 0 && (uint32_t(element) < window || uint32_t(element) >= window + segment_lanes)) return false;
  }
  return true;
}

// The shuffle mask of output vector j: a lane of its segment's window, or the same lane of the
// fill vector.
template <typename Step, typename T, size_t... kLane>
constexpr Vector<T> StepMask(uint32_t j, std::index_sequence<kLane...>) {
  constexpr uint32_t lanes = sizeof...(kLane);
  constexpr uint32_t segment_lanes = kSegmentLanes<T>;
  auto source = [j](uint32_t lane) {
    const uint32_t p = j * lanes + lane;
    const int element = Step::Element(p);
    const uint32_t segment_start = lane / segment_lanes * segment_lanes;
    return T(element < 0 ? lanes + lane
                         : segment_start + uint32_t(element) - Window<Step>(p / segment_lanes, lanes, segment_lanes));
  };
  return Vector<T>{source(kLane)...};
}

// The source windows of output vector kJ, side by side (one, or two halves).
template <size_t... kI, typename Half>
auto Concatenate(Half low, Half high, std::index_sequence<kI...>) {
  return __builtin_shufflevector(low, high, kI...);
}
template <typename Step, typename T, uint32_t kJ>
inline Vector<T> LoadWindows(const T* s) {
  constexpr uint32_t segment_lanes = kSegmentLanes<T>;
  constexpr uint32_t segments = kLanes<T> / segment_lanes;
  constexpr uint32_t kLow = Window<Step>(kJ * segments, kLanes<T>, segment_lanes);
  if constexpr (segments == 1) {
    return LoadUnaligned<Vector<T>>(s + kLow);
  } else {
    static_assert(segments == 2);
    typedef T Half __attribute__((vector_size(kVectorBytes / 2)));
    constexpr uint32_t kHigh = Window<Step>(kJ * segments + 1, kLanes<T>, segment_lanes);
    return Concatenate(LoadUnaligned<Half>(s + kLow), LoadUnaligned<Half>(s + kHigh),
                       std::make_index_sequence<kLanes<T>>());
  }
}

// Without byte shuffles, 16-bit lanes shuffle through many instructions, and the step runs faster
// as single stores.
template <typename T>
constexpr bool kStepOnVectors = sizeof(T) == 4 || kHasByteShuffle;

// Writes the three output vectors of the step whose source starts at s.
template <typename Step, typename T, typename Op>
inline void ConvertStep(T* out, const T* s, Vector<T> fill, Op op) {
  using V = Vector<T>;
  constexpr uint32_t lanes = kLanes<T>;
  constexpr uint32_t segment_lanes = kSegmentLanes<T>;
  static_assert(WindowsHoldTheirElements<Step>(lanes, segment_lanes));
  if constexpr (kStepOnVectors<T>) {
    constexpr V kMasks[3] = {StepMask<Step, T>(0, std::make_index_sequence<lanes>()),
                             StepMask<Step, T>(1, std::make_index_sequence<lanes>()),
                             StepMask<Step, T>(2, std::make_index_sequence<lanes>())};
    // All loads come before the stores, which could otherwise alias the source for the compiler.
    const V windows[3] = {op(LoadWindows<Step, T, 0>(s)), op(LoadWindows<Step, T, 1>(s)),
                          op(LoadWindows<Step, T, 2>(s))};
#pragma GCC unroll 3
    for (uint32_t j = 0; j < 3; ++j) StoreUnaligned(out + j * lanes, Shuffle(windows[j], fill, kMasks[j]));
  } else {
    // A triangle or a quad at a time, its indices read before it is written (which the compiler
    // then turns into a few wide moves).
    constexpr uint32_t kOutputs = Step::kGroupOutputs;
#pragma GCC unroll 8
    for (uint32_t g = 0; g < 3 * lanes / kOutputs; ++g) {
      T in[Step::kGroupInputs];
#pragma GCC unroll 4
      for (uint32_t e = 0; e < Step::kGroupInputs; ++e) in[e] = T(op(s[g * Step::kGroupStride + e]));
      T group[kOutputs];
#pragma GCC unroll 6
      for (uint32_t k = 0; k < kOutputs; ++k) {
        const int element = Step::Element(g * kOutputs + k);
        group[k] = element < 0 ? fill[0] : in[uint32_t(element) - g * Step::kGroupStride];
      }
      std::memcpy(out + g * kOutputs, group, sizeof(group));
    }
  }
}

// The whole steps of a fan (dst and src disjoint, n >= 3): triangle i (src[i - 1], src[i],
// src[0]) for i from 2; returns the first i left to single steps.
template <typename T, typename Op>
uint32_t FanSteps(T* dst, const T* src, uint32_t n) {
  constexpr uint32_t lanes = kLanes<T>;
  const Op op;
  const Vector<T> fill = Splat(T(op(src[0])));
  // Pointers step beside the count, which spares the loop the 32-bit index arithmetic.
  const T* s = src + 1;
  T* out = dst;
  uint32_t i = 2;
  for (; i + lanes <= n; i += lanes, s += lanes, out += 3 * lanes) ConvertStep<FanStep>(out, s, fill, op);
  return i;
}

// The whole steps of a quad list (dst and src disjoint); returns the number of quads written.
template <typename T, typename Op>
uint32_t QuadSteps(T* dst, const T* src, uint32_t n) {
  constexpr uint32_t quads_per_step = kLanes<T> / 2;
  const uint32_t quads = n / 4;
  const T* s = src;
  T* out = dst;
  uint32_t q = 0;
  for (; q + quads_per_step <= quads; q += quads_per_step, s += 4 * quads_per_step, out += 6 * quads_per_step) {
    ConvertStep<QuadStep>(out, s, Vector<T>{}, Op());
  }
  return q;
}

constexpr IndexKernels MakeIndexKernels() {
  using xenos::Endian;
  return IndexKernels{
      &FindFirst16,
      &FindFirst32,
      &ResetIndexUsage16,
      &Replace16To16,
      &Replace16To24,
      {&Replace32To24<Endian::kNone>, &Replace32To24<Endian::k8in16>, &Replace32To24<Endian::k8in32>,
       &Replace32To24<Endian::k16in32>},
      {&To24<Endian::kNone>, &To24<Endian::k8in16>, &To24<Endian::k8in32>, &To24<Endian::k16in32>},
      {&FanSteps<uint16_t, KeepIndex>,
       &FanSteps<uint32_t, KeepIndex>,
       {&FanSteps<uint32_t, To24Index<Endian::kNone>>, &FanSteps<uint32_t, To24Index<Endian::k8in16>>,
        &FanSteps<uint32_t, To24Index<Endian::k8in32>>, &FanSteps<uint32_t, To24Index<Endian::k16in32>>}},
      {&QuadSteps<uint16_t, KeepIndex>,
       &QuadSteps<uint32_t, KeepIndex>,
       {&QuadSteps<uint32_t, To24Index<Endian::kNone>>, &QuadSteps<uint32_t, To24Index<Endian::k8in16>>,
        &QuadSteps<uint32_t, To24Index<Endian::k8in32>>, &QuadSteps<uint32_t, To24Index<Endian::k16in32>>}},
  };
}

}  // namespace
}  // namespace orvix::graphics
