#include "game/characters/playback/float_blocks.h"

#include <bit>
#include <cstring>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/objects/creation/five_array_record.h"
#include "game/math/float_util.h"
#include "game/math/vector_row.h"

namespace tarn::characters {

using core::GuestRef;

// A weight mask is a five-array record of floats.
static_assert(offsetof(AnimFloatBlock, counts) == offsetof(objects::FiveArrayRecord, lengths));
static_assert(offsetof(AnimFloatBlock, float_count) == offsetof(objects::FiveArrayRecord, body_words));
static_assert(offsetof(AnimFloatBlock, floats) == offsetof(objects::FiveArrayRecord, singles));

namespace {

inline constexpr uint32_t kGroup = 4;

be<uint32_t>& CountWord(uint32_t array) { return GuestRef<be<uint32_t>>(array); }

// The floats as their raw big-endian words, swapped a group of four lanes at a time.
uint32_t* Words(uint32_t array) { return &GuestRef<uint32_t>(CountedFloatData(array)); }

// 4q floats for a count word taken as a signed number: q = (n + 3) / 4 truncated, none for q ≤ 0.
uint32_t GroupedFloats(uint32_t count_word) {
  const int64_t q = (int64_t(int32_t(count_word)) + (kGroup - 1)) / kGroup;
  return q <= 0 ? 0u : uint32_t(q) * kGroup;
}


math::Row4 LoadGroup(const uint32_t* words) {
  return (math::Row4)math::SwapLaneBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words)));
}
void StoreGroup(uint32_t* words, math::Row4 v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(words), math::SwapLaneBytes((__m128i)v));
}

// out = op(x, y) over n floats, one group of four lanes at a time: each group is read whole before
// it is written, so out may be x or y.
template <typename Op>
void ForEachGroup(uint32_t n, uint32_t* out, const uint32_t* x, const uint32_t* y, Op op) {
  for (uint32_t i = 0; i < n; i += kGroup) StoreGroup(out + i, op(LoadGroup(x + i), LoadGroup(y + i)));
}

void ZeroFloats(uint32_t array, uint32_t count_word) {
  std::memset(Words(array), 0, size_t(count_word & kFloatCountMask) * sizeof(float));
}

uint32_t Reference(uint32_t block, uint32_t element) {
  return CountedFloatData(FloatBlockArray(block)) + element * uint32_t(sizeof(float));
}

// The eight references by the layout rule: a, b, c, then the sections one after another.
void PointReferences(uint32_t block) {
  AnimFloatBlock& d = GuestRef<AnimFloatBlock>(block);
  d.refs[kFloatRefA] = Reference(block, 0);
  d.refs[kFloatRefB] = Reference(block, 1);
  d.refs[kFloatRefC] = Reference(block, 2);
  uint32_t element = kFloatBlockSingles;
  for (uint32_t s = 0; s < kAnimFloatCounts; ++s) {
    d.refs[kFloatRefFirstSection + s] = Reference(block, element);
    element += d.counts[s];
  }
}

}  // namespace

void PackedBlockLayout(uint32_t destination, uint32_t source) {
  AnimFloatBlock& d = GuestRef<AnimFloatBlock>(destination);
  const AnimFloatBlock& s = GuestRef<AnimFloatBlock>(source);
  for (uint32_t k = 0; k < kAnimFloatCounts; ++k) d.counts[k] = uint32_t(s.counts[k]);
  d.float_count = uint32_t(s.float_count);
  PointReferences(destination);
}
TARN_GUEST_FUNCTION(PackedBlockLayout);

void FloatArrayCopy(uint32_t destination, uint32_t source) {
  const uint32_t count = CountWord(source);
  CountWord(destination) = count;
  std::memmove(Words(destination), Words(source), size_t(GroupedFloats(count)) * sizeof(float));
}
TARN_GUEST_FUNCTION(FloatArrayCopy);

void FloatArrayScale(uint32_t destination, uint32_t /*unused*/, uint32_t source, float factor) {
  const uint32_t count = CountWord(source);
  CountWord(destination) = count;
  if (factor == kAnimK0) {
    ZeroFloats(destination, count);
    return;
  }
  const math::VectorFpScope vector_mode;
  const uint32_t* in = Words(source);
  ForEachGroup(GroupedFloats(count), Words(destination), in, in, [factor](math::Row4 v, math::Row4) { return v * factor; });
}
TARN_GUEST_FUNCTION(FloatArrayScale);

void FloatArrayMultiply(uint32_t destination, uint32_t a, uint32_t b) {
  const uint32_t count = CountWord(a);
  CountWord(destination) = count;
  const math::VectorFpScope vector_mode;
  ForEachGroup(GroupedFloats(count), Words(destination), Words(a), Words(b), [](math::Row4 x, math::Row4 y) { return x * y; });
}
TARN_GUEST_FUNCTION(FloatArrayMultiply);

void FloatArrayAdd(uint32_t accumulator, uint32_t input) {
  const math::VectorFpScope vector_mode;
  uint32_t* acc = Words(accumulator);
  ForEachGroup(GroupedFloats(CountWord(accumulator)), acc, acc, Words(input), [](math::Row4 x, math::Row4 y) { return x + y; });
}
TARN_GUEST_FUNCTION(FloatArrayAdd);

void AnimScratchBlockReset() {
  const uint32_t block = AnimScratchFloatBlock();
  const uint32_t* c = kAnimFloatRefLengths;
  objects::FiveArrayRecordLayout(block, c[0], c[1], c[2], c[3], c[4]);
  FloatArrayFill(FloatBlockArray(block), kAnimK1);
}
TARN_GUEST_FUNCTION(AnimScratchBlockReset);

}  // namespace tarn::characters
