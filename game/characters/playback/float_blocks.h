// Weight masks: counted float arrays (a u32 count on a 16-byte boundary, the floats 16 bytes
// later, padded to whole groups of four) and AnimFloatBlock, one counted array holding three
// single weights (a, b, c) and five per-element sections (s0 to s4) with references into it.
// The element-wise operations take the count words of their arrays and work four floats at a time;
// counts are trusted, so blocks must be laid out for at most kAnimFloatRoom floats.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/characters/playback/anim_manager.h"
#include "orvix/memory/byte_order.h"

namespace tarn::characters {

using orvix::be;

// The section counts of a block are its counts[]; references refs[] are a, s0 to s4, b, c.
inline constexpr uint32_t kFloatBlockSingles = 3;  // a, b and c
inline constexpr uint32_t kFloatRefA = 0;
inline constexpr uint32_t kFloatRefFirstSection = 1;
inline constexpr uint32_t kFloatRefB = 6;
inline constexpr uint32_t kFloatRefC = 7;
// The count word's two top bits are not part of the count for the zero fills.
inline constexpr uint32_t kFloatCountMask = 0x3FFFFFFF;

// The count word of a block's float array: what the array operations take.
inline uint32_t FloatBlockArray(uint32_t block) { return block + uint32_t(offsetof(AnimFloatBlock, float_count)); }

// Copies the source block's five counts and count word and points the destination's references
// into its own floats; the floats are not copied. The same layout from five counts is
// objects::FiveArrayRecordLayout.
void PackedBlockLayout(uint32_t destination, uint32_t source);

// FloatArrayFill is the manager's. The array operations handle the first 4 × ⌈n / 4⌉ floats
// (nothing for a count ≤ 0 as a signed number); source and destination may be the same array.
void FloatArrayCopy(uint32_t destination, uint32_t source);
// unused is the second argument word of the program's callers; it is not read.
void FloatArrayScale(uint32_t destination, uint32_t unused, uint32_t source, float factor);
// destination = a × b element by element over a's count; b holds at least as many floats.
void FloatArrayMultiply(uint32_t destination, uint32_t a, uint32_t b);
// accumulator += input over the accumulator's count.
void FloatArrayAdd(uint32_t accumulator, uint32_t input);

// Lays the scratch block (AnimScratchFloatBlock) out for the largest counts and fills it with K1.
void AnimScratchBlockReset();

}  // namespace tarn::characters
