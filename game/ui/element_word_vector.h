// The framework's standard vector of 32-bit elements {first, last, end} (ElementPtrVector): the
// step tables of the step-table nodes, the children of part records and the object lists. It
// grows by half its capacity, holds at most 0x3FFFFFFF elements and moves through checked
// iterators, so that no copy or fill reaches past the storage it describes.
#pragma once

#include <cstdint>

namespace tarn::ui {

inline constexpr uint32_t kWordVectorMaxCount = 0x3FFFFFFF;

// A checked iterator: the element at index of the storage at base; bound is how many elements it
// may reach. A move past the bound is a failed check (logged; the operation is not done).
struct WordIterator {
  uint32_t base;
  uint32_t index;
  uint32_t bound;
};

uint32_t WordVectorSize(uint32_t vector);
uint32_t WordVectorCapacity(uint32_t vector);
// An iterator of the vector at the element index (bound: the size).
WordIterator WordVectorAt(uint32_t vector, uint32_t index);

// Moves the n elements [first, last) to dest (overlap allowed); *result = dest advanced by n.
// False (nothing moved) when that passes dest's bound.
bool StdCopyRangeToChecked32(WordIterator* result, uint32_t first, uint32_t last, WordIterator dest);
// Writes n copies of value from dest on; *result = dest advanced by n. False past the bound.
bool StdCheckedFillN32(WordIterator* result, WordIterator dest, uint32_t n, uint32_t value);

// Inserts count copies of the word at value before where (the value is read before anything
// moves). Nothing for a count of 0. A total past 0x3FFFFFFF raises the length error and leaves the
// vector as it was; so does a position outside [first, last] (a failed check) or storage that
// cannot be had (logged). New storage holds capacity + capacity / 2 (0 past the maximum), at least
// the size needed (ElementVectorGrow, the one growth rule). StdVectorInsertN32C and PtrVectorInsertN are this routine.
void StdVectorInsertN32B(uint32_t vector, WordIterator where, uint32_t count, uint32_t value);
// One copy before where; the iterator at its index in the new storage.
WordIterator StdVectorInsert32B(uint32_t vector, WordIterator where, uint32_t value);
// Appends one copy (in place while there is room, else through StdVectorInsert32B at the end).
void StdVectorPushBack32B(uint32_t vector, uint32_t value);
// Makes room for n elements without changing the size; a request past 0x3FFFFFFF raises the length
// error. A smaller request changes nothing.
void PtrVectorReserve(uint32_t vector, uint32_t n);

}  // namespace tarn::ui
