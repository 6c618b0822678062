// Stable radix sorts of pointer lists (ShortArrays of 32-bit record addresses) by a 32-bit key of
// each record, and the front drop of a pair of word arrays.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/short_array.h"

namespace tarn::render {

// Sort key of an element whose float at +56 is not positive.
inline constexpr float kReciprocalFallbackKey = 3.4028234663852886e38f;

// Second buffer of the three sorts, grown on demand.
extern bridge::PlacedGuestGlobal<core::ShortArray> g_sort_scratch;

// Ascending by the word at element + 56.
void PtrListSortByWordKey(uint32_t list, uint32_t context);
// Ascending by the bit pattern of 1 / (float at element + 56): larger floats first.
void PtrListSortByReciprocal(uint32_t list, uint32_t context);
// Ascending by the word that the element's linked record points to (0 when it has none).
void PtrListSortByLinkedKey(uint32_t list, uint32_t context);

// One stable counting-sort pass over the digit (key >> shift) & 0xFF, count pointers from the
// source words to the destination words.
void RadixPassByWordKey(uint32_t source, uint32_t destination, uint32_t count, uint32_t shift, uint32_t context);
void RadixPassByReciprocal(uint32_t source, uint32_t destination, uint32_t count, uint32_t shift,
                           uint32_t context);
void RadixPassByLinkedKey(uint32_t source, uint32_t destination, uint32_t count, uint32_t shift,
                          uint32_t context);

// The pair: two ShortArrays of words back to back. Removes the first n words of both.
void ParallelArraysDropFront(uint32_t pair, uint32_t n);

}  // namespace tarn::render
