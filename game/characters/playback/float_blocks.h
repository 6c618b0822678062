// Weight masks: counted float arrays (a u32 count on a 16-byte boundary, the floats 16 bytes
// later, padded to whole groups of four) and AnimFloatBlock, one counted array holding three
// single weights (a, b, c) and five per-element sections (s0 to s4) with references into it.
// The element-wise operations take the count words of their arrays and work four floats at a time;
// counts are trusted, so blocks must be laid out for at most kFloatBlockCapacity floats.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::characters {

using orvix::be;

inline constexpr uint32_t kFloatBlockSections = 5;
// The largest section counts: the layout of the manager's float blocks and of the scratch block.
inline constexpr uint32_t kFloatBlockMaxCounts[kFloatBlockSections] = {12, 128, 64, 64, 32};
inline constexpr uint32_t kFloatBlockSingles = 3;  // a, b and c
inline constexpr uint32_t kFloatBlockMaxCount = 303;
inline constexpr uint32_t kFloatBlockCapacity = 304;  // whole groups of four
// The count word's two top bits are not part of the count for the zero fills.
inline constexpr uint32_t kFloatCountMask = 0x3FFFFFFF;
inline constexpr float kFloatBlockZero = 0.0f;     // the factor and fill value that zero bytes
inline constexpr float kFloatBlockDefault = 1.0f;  // every weight of a fresh block

// The floats of a counted array begin this far after its count word.
inline constexpr uint32_t kCountedFloatsOffset = 16;

struct AnimFloatBlock {
  be<uint32_t> a;
  be<uint32_t> sections[kFloatBlockSections];  // s0 to s4
  be<uint32_t> b;
  be<uint32_t> c;
  be<uint32_t> counts[kFloatBlockSections];  // the element counts of s0 to s4
  uint8_t padding52[12];
  be<uint32_t> count;  // the counted float array starts here
  uint8_t padding68[12];
  be<float> floats[kFloatBlockCapacity];
};
static_assert(offsetof(AnimFloatBlock, sections) == 4 && offsetof(AnimFloatBlock, b) == 24);
static_assert(offsetof(AnimFloatBlock, c) == 28 && offsetof(AnimFloatBlock, counts) == 32);
static_assert(offsetof(AnimFloatBlock, count) == 64 && offsetof(AnimFloatBlock, floats) == 64 + kCountedFloatsOffset);
static_assert(sizeof(AnimFloatBlock) == 1296 && sizeof(AnimFloatBlock) % 16 == 0);

// The count word of a block's float array: what the array operations take.
inline uint32_t FloatBlockArray(uint32_t block) { return block + uint32_t(offsetof(AnimFloatBlock, count)); }

// The scratch block that the mask-editing natives edit and copy back.
extern bridge::PlacedGuestGlobal<AnimFloatBlock> g_anim_scratch_block;

// Copies the source block's five counts and count word and points the destination's references
// into its own floats; the floats are not copied.
void PackedBlockLayout(uint32_t destination, uint32_t source);
// The same layout from five counts; count word = 3 + their sum.
void AnimFloatBlockLayoutCounts(uint32_t block, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4);

// The array operations handle the first 4 × ⌈n / 4⌉ floats (nothing for a count ≤ 0 as a signed
// number); source and destination may be the same array.
void FloatArrayFill(uint32_t array, float value);
void FloatArrayCopy(uint32_t destination, uint32_t source);
// unused is the second argument word of the program's callers; it is not read.
void FloatArrayScale(uint32_t destination, uint32_t unused, uint32_t source, float factor);
// destination = a × b element by element over a's count; b holds at least as many floats.
void FloatArrayMultiply(uint32_t destination, uint32_t a, uint32_t b);
// accumulator += input over the accumulator's count.
void FloatArrayAdd(uint32_t accumulator, uint32_t input);

// Lays the scratch block out for the largest counts and fills it with kFloatBlockDefault.
void AnimScratchBlockReset();

}  // namespace tarn::characters
