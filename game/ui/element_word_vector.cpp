/*
 * Edits a guest vector of 32-bit words described by three addresses: begin, end and storage_end.
 * Positions travel as a base, an index and a bound, and copies and fills go through two checked
 * helpers that refuse to write past the bound. A push into spare room writes at once; otherwise it
 * goes through the insertions, which grow the storage. The value to insert is passed as the guest
 * address of a word, not as the word.
 */
#include "game/ui/element_word_vector.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/ui/element_child.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_records.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"

namespace tarn::ui {

using core::GuestRef;

namespace {

ElementPtrVector& Vector(uint32_t vector) { return GuestRef<ElementPtrVector>(vector); }

bool FailedCheck(const char* what, uint32_t index, uint32_t bound) {
  ORVIX_LOG_WARN(core::CoreLog(), "Word vector: {} at {} passes its bound {}; nothing done", what, index, bound);
  return false;
}

// The element count between two addresses of one storage; 0 for an inverted pair.
uint32_t Span(uint32_t first, uint32_t last) { return last >= first ? (last - first) / 4 : 0; }

}  // namespace

uint32_t WordVectorSize(uint32_t vector) { return Span(Vector(vector).begin, Vector(vector).end); }
uint32_t WordVectorCapacity(uint32_t vector) { return Span(Vector(vector).begin, Vector(vector).storage_end); }

// The bound is the size, not the capacity; code that writes into spare room builds its own
// iterator with the capacity as bound.
WordIterator WordVectorAt(uint32_t vector, uint32_t index) {
  return WordIterator{Vector(vector).begin, index, WordVectorSize(vector)};
}

bool StdCopyRangeToChecked32(WordIterator* result, uint32_t first, uint32_t last, WordIterator dest) {
  const uint32_t n = Span(first, last);
  // The index is tested first because bound - index would wrap if it were past the bound. With
  // index 2 and bound 5, 3 words fit and 4 are refused, leaving result untouched.
  if (dest.index > dest.bound || n > dest.bound - dest.index) return FailedCheck("a copy", dest.index, dest.bound);
  if (n != 0) orvix::console::GuestMemmove(dest.base + 4 * dest.index, first, 4 * n);
  *result = WordIterator{dest.base, dest.index + n, dest.bound};
  return true;
}

bool StdCheckedFillN32(WordIterator* result, WordIterator dest, uint32_t n, uint32_t value) {
  if (dest.index > dest.bound || n > dest.bound - dest.index) return FailedCheck("a fill", dest.index, dest.bound);
  for (uint32_t i = 0; i < n; ++i) GuestRef<be<uint32_t>>(dest.base + 4 * (dest.index + i)) = value;
  *result = WordIterator{dest.base, dest.index + n, dest.bound};
  return true;
}

void StdVectorInsertN32B(uint32_t vector, WordIterator where, uint32_t count, uint32_t value) {
  if (count == 0) return;
  // Read before the vector grows or shifts, as the address may lie in the vector's own storage.
  const uint32_t word = GuestRef<be<uint32_t>>(value);
  const ElementPtrVector v = Vector(vector);
  const uint32_t size = WordVectorSize(vector), capacity = WordVectorCapacity(vector);
  // An iterator taken before the storage moved carries the old base and is refused here.
  if (where.base != v.begin || where.index > size) {
    FailedCheck("an insert position", where.index, size);
    return;
  }
  if (kWordVectorMaxCount - size < count) {
    ElementRaiseError();
    return;
  }
  const uint32_t at = where.index;
  if (capacity < size + count && !ElementVectorGrow(vector, 4, kWordVectorMaxCount, size + count)) {
    ORVIX_LOG_WARN(core::CoreLog(), "Word vector {:08X}: no room for {} elements; nothing inserted", vector, size + count);
    return;
  }
  // The tail moves up by count (overlapping, as a move), then the copies go in.
  const ElementPtrVector room = Vector(vector);
  const uint32_t bound = WordVectorCapacity(vector);
  WordIterator out{};
  // With size 5, at 2 and count 3, words 2 to 4 move to 5 to 7, the copies fill 2 to 4 and end
  // goes up 12 bytes. The move comes first, or the copies would overwrite the tail.
  StdCopyRangeToChecked32(&out, room.begin + 4 * at, room.end, WordIterator{room.begin, at + count, bound});
  StdCheckedFillN32(&out, WordIterator{room.begin, at, bound}, count, word);
  Vector(vector).end = room.end + 4 * count;
}

WordIterator StdVectorInsert32B(uint32_t vector, WordIterator where, uint32_t value) {
  const uint32_t index = where.index;
  StdVectorInsertN32B(vector, where, 1, value);
  // Built afresh from the index, since growth may have moved begin.
  WordIterator at = WordVectorAt(vector, index);
  if (index > at.bound) FailedCheck("the inserted element", index, at.bound);
  return at;
}

void StdVectorPushBack32B(uint32_t vector, uint32_t value) {
  const uint32_t size = WordVectorSize(vector);
  if (Vector(vector).begin != 0u && size < WordVectorCapacity(vector)) {
    WordIterator out{};
    StdCheckedFillN32(&out, WordIterator{Vector(vector).begin, size, WordVectorCapacity(vector)}, 1,
                      GuestRef<be<uint32_t>>(value));
    Vector(vector).end = Vector(vector).end + 4;
    return;
  }
  StdVectorInsert32B(vector, WordVectorAt(vector, size), value);
}

void PtrVectorReserve(uint32_t vector, uint32_t n) {
  if (n > kWordVectorMaxCount) {
    ElementRaiseError();
    return;
  }
  if (WordVectorCapacity(vector) >= n) return;
  const ElementPtrVector v = Vector(vector);
  const uint32_t size = WordVectorSize(vector);
  const uint32_t storage = MallocThunk(4 * n);
  if (storage == 0) {
    ORVIX_LOG_WARN(core::CoreLog(), "Word vector {:08X}: no room for {} elements; the capacity stays", vector, n);
    return;
  }
  WordIterator out{};
  StdCopyRangeToChecked32(&out, v.begin, v.end, WordIterator{storage, 0, n});
  // The old storage goes only after its words are copied, and a vector with a begin of 0 has none
  // to free. A size of 3 reserved to 8 leaves end at storage + 12 and storage_end at storage + 32.
  if (v.begin != 0u) orvix::console::GuestOperatorDelete(v.begin);
  Vector(vector) = ElementPtrVector{storage, storage + 4 * size, storage + 4 * n};
}

}  // namespace tarn::ui
