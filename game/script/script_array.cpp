/*
 * Keeps growable arrays of script values in the heap, each made of a record and a separate element
 * block and reached by scripts through a handle. KindOf decides from element size and flags how an
 * element is stored, loaded and compared, and the other operations build on those three steps. A
 * string element acts as a pool variable whose run is owned by the address of its element word, so
 * code that moves such words must move the ownership too. Plain memory moves are used only for the
 * other kinds. The last functions let the collector relocate the record, its block and its string
 * words.
 */
#include "game/script/script_array.h"

#include <algorithm>

#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "game/core/heap_collector.h"
#include "game/script/handle_index_table.h"
#include "game/script/pooled_strings.h"
#include "game/script/script_vm.h"
#include "game/script/string_cell_pool.h"
#include "orvix/console/memory_routines.h"

namespace tarn::script {
namespace {

using orvix::be;

constexpr uint32_t kStringElementSize = 4;

// For kRecord the value passed around is the address of the bytes; for the other kinds it is the
// element itself or a string address.
enum class ElementKind { kByte, kHalf, kWord, kNarrowString, kWideString, kRecord };

// Strings need 4-byte elements: the flags of an array of any other size are not followed, so
// that no element word lies outside the block.
ElementKind KindOf(const ScriptArray& a) {
  switch (a.element_size) {
    case 1:
      return ElementKind::kByte;
    case 2:
      return ElementKind::kHalf;
    case kStringElementSize:
      // The wide flag wins when both are set.
      if (a.kind_flags & ScriptArray::kWideStrings) return ElementKind::kWideString;
      if (a.kind_flags & ScriptArray::kNarrowStrings) return ElementKind::kNarrowString;
      return ElementKind::kWord;
    default:
      return ElementKind::kRecord;
  }
}

bool HoldsStrings(ElementKind kind) { return kind == ElementKind::kNarrowString || kind == ElementKind::kWideString; }

// Makes no range check: callers bound the index first, with InBlock, CountInBlock or a growth.
uint32_t ElementAddress(const ScriptArray& a, int32_t index) { return a.data + uint32_t(index) * a.element_size; }

be<uint32_t>& ElementWord(const ScriptArray& a, int32_t index) {
  return core::GuestRef<be<uint32_t>>(ElementAddress(a, index));
}

// ref is the address of an element word, and deferred is 0 because that word lives in the heap
// block and not on the operand stack.
void AssignString(ElementKind kind, uint32_t ref, uint32_t source) {
  if (kind == ElementKind::kWideString) {
    WideStringAssign(ref, source, 0);
  } else {
    StringAssign(ref, source, 0);
  }
}

// Narrow elements keep the low bits of value. A string goes through assignment, so the run the
// element already owns is reused or freed.
void Store(const ScriptArray& a, int32_t index, uint32_t value) {
  const uint32_t at = ElementAddress(a, index);
  switch (KindOf(a)) {
    case ElementKind::kByte:
      core::GuestRef<uint8_t>(at) = uint8_t(value);
      return;
    case ElementKind::kHalf:
      core::GuestRef<be<uint16_t>>(at) = uint16_t(value);
      return;
    case ElementKind::kWord:
      core::GuestRef<be<uint32_t>>(at) = value;
      return;
    case ElementKind::kNarrowString:
    case ElementKind::kWideString:
      AssignString(KindOf(a), at, value);
      return;
    case ElementKind::kRecord:
      orvix::console::GuestMemmove(at, value, a.element_size);
      return;
  }
}

// Bytes and halves are sign-extended, so a stored 0xFF loads as 0xFFFFFFFF. A record yields its
// address inside the block, which holds only until the block moves.
uint32_t Load(const ScriptArray& a, int32_t index) {
  const uint32_t at = ElementAddress(a, index);
  switch (KindOf(a)) {
    case ElementKind::kByte:
      return uint32_t(int32_t(int8_t(core::GuestRef<uint8_t>(at))));
    case ElementKind::kHalf:
      return uint32_t(int32_t(int16_t(core::GuestRef<be<uint16_t>>(at).get())));
    case ElementKind::kWord:
    case ElementKind::kNarrowString:
    case ElementKind::kWideString:
      return core::GuestRef<be<uint32_t>>(at);
    case ElementKind::kRecord:
      return at;
  }
  return 0;
}

// Only the element's own width is compared: 0x1FF matches a byte of 0xFF. Strings match by
// address, not by text, and records byte for byte.
bool Matches(const ScriptArray& a, int32_t index, uint32_t value) {
  const uint32_t at = ElementAddress(a, index);
  switch (KindOf(a)) {
    case ElementKind::kByte:
      return core::GuestRef<uint8_t>(at) == uint8_t(value);
    case ElementKind::kHalf:
      return core::GuestRef<be<uint16_t>>(at) == uint16_t(value);
    case ElementKind::kRecord:
      for (uint32_t i = 0; i < a.element_size; ++i) {
        if (core::GuestRef<uint8_t>(at + i) != core::GuestRef<uint8_t>(value + i)) return false;
      }
      return true;
    default:
      return core::GuestRef<be<uint32_t>>(at) == value;
  }
}

// Whether a block of n elements is a request the heap can take.
bool FitsHeapRequest(uint32_t n, uint16_t element_size) { return uint64_t(n) * element_size < core::kHeapMaxRequest; }

// Stops at UINT32_MAX instead of wrapping, and leaves 0 at 0, so callers must supply a minimum of
// their own.
uint32_t Doubled(uint32_t capacity) { return uint32_t(std::min<uint64_t>(uint64_t(capacity) * 2, UINT32_MAX)); }

// count as the walks over elements may use it: never past the block.
int32_t CountInBlock(const ScriptArray& a) {
  return int32_t(std::clamp<int64_t>(a.count, 0, std::min<int64_t>(a.capacity, INT32_MAX)));
}

// Whether index lies in the block's first capacity elements.
bool InBlock(const ScriptArray& a, int32_t index) { return index >= 0 && uint32_t(index) < a.capacity; }

// The string of every element from first to last (inclusive) becomes a temporary; its word keeps
// the address.
void DisownRange(const ScriptArray& a, int32_t first, int32_t last) {
  for (int32_t p = last; p >= first; --p) StringDisown(ElementAddress(a, p));
}

// A record given by its address inside the element block as it was (old_data, old_bytes) is read
// where a growth has moved the block since.
uint32_t FollowBlock(const ScriptArray& a, uint32_t value, uint32_t old_data, uint64_t old_bytes) {
  if (KindOf(a) != ElementKind::kRecord || a.data == old_data || value < old_data || value - old_data >= old_bytes) {
    return value;
  }
  // The offset is kept: a value of old_data + 24 becomes a.data + 24.
  return value - old_data + a.data;
}

}  // namespace

// Claims the handle index before any memory, and each later failure gives the index back and
// returns kScriptHandleNone.
uint32_t ScriptArrayCreate(uint16_t element_size, uint32_t capacity, uint8_t narrow, uint8_t wide) {
  const uint32_t table = *g_handle_index_table;
  if (table == 0) return kScriptHandleNone;
  // The product is tested in 64 bits: 0x40000000 elements of 4 bytes count as 0x100000000 and not
  // as 0.
  if (!FitsHeapRequest(capacity, element_size)) {
    ORVIX_LOG_WARN(ScriptLog(), "ScriptArrayCreate: {} elements of {} bytes do not fit in the heap", capacity,
                   element_size);
    return kScriptHandleNone;
  }
  const int32_t index = HandleIndexClaim(table);
  if (index < 0) return kScriptHandleNone;
  const uint32_t array = core::NewLocked(sizeof(ScriptArray));
  // data is also 0 when the record could not be allocated, so the one test below covers both
  // failures.
  const uint32_t data = array == 0 ? 0 : core::NewLocked(uint32_t(uint64_t(capacity) * element_size));
  if (data == 0) {
    ORVIX_LOG_WARN(ScriptLog(), "ScriptArrayCreate: no room for an array of {} elements of {} bytes", capacity,
                   element_size);
    core::HeapFreeLocked(array);
    HandleIndexRelease(table, index);
    return kScriptHandleNone;
  }
  ScriptArray& a = ArrayRecord(array);
  a.capacity = capacity;
  a.count = 0;
  a.element_size = element_size;
  a.keep_level = 0;
  // Only bit 0 of narrow and wide is read.
  a.kind_flags =
      uint8_t(((narrow & 1) ? ScriptArray::kNarrowStrings : 0) | ((wide & 1) ? ScriptArray::kWideStrings : 0));
  a.data = data;
  // The record goes into the table last, once all its fields are set.
  return HandleIndexStore(table, index, array);
}

// Returns 1 when the array was destroyed and 0 when the handle names none.
uint32_t ScriptArrayDestroy(uint32_t table, uint32_t handle) {
  const int32_t index = HandleIndexOf(table, handle);
  if (index < 0) return 0;
  const uint32_t array = core::GuestRef<HandleIndexTable>(table).entries[index].get().record();
  // The strings go first, while their element words still exist, and the block before the record
  // that holds its address.
  ScriptArrayClear(array);
  core::HeapFreeLocked(ArrayRecord(array).data);
  core::HeapFreeLocked(array);
  HandleIndexRelease(table, index);
  return 1;
}

// Empties the array but keeps its block and capacity for reuse.
void ScriptArrayClear(uint32_t array) {
  ScriptArray& a = ArrayRecord(array);
  const ElementKind kind = KindOf(a);
  if (HoldsStrings(kind)) {
    const int32_t count = CountInBlock(a);
    // Assigning the address 0 gives the run an element owns back to the pool.
    for (int32_t p = 0; p < count; ++p) AssignString(kind, ElementAddress(a, p), 0);
  }
  a.count = 0;
}

// Sets the capacity to new_capacity or to count, whichever is larger, so it can also shrink the
// block but not below the elements in use. On failure the record is unchanged.
bool ArrayGrow(uint32_t array, uint32_t new_capacity) {
  ScriptArray& a = ArrayRecord(array);
  const int32_t count = std::max<int32_t>(a.count, 0);
  const uint32_t n = std::max(new_capacity, uint32_t(count));
  if (n == a.capacity) return true;
  if (!FitsHeapRequest(n, a.element_size)) {
    ORVIX_LOG_WARN(ScriptLog(), "ArrayGrow: {} elements of {} bytes do not fit in the heap", n, a.element_size);
    return false;
  }
  const uint32_t old = a.data;
  // Taken while capacity is still the old one. ArrayPush has already raised count by then: with
  // count 5 and capacity 4, only the 4 words that existed are re-owned.
  const int32_t moved = CountInBlock(a);
  const uint32_t data = core::HeapReallocLocked(old, uint32_t(uint64_t(n) * a.element_size));
  if (data == 0) return false;
  const uint32_t pool = *g_string_cell_pool;
  if (data != old && HoldsStrings(KindOf(a)) && pool != 0) {
    // The runs are owned by the element words, which have moved with the block.
    for (int32_t p = 0; p < moved; ++p) {
      StringRunMoveOwner(pool, old + uint32_t(p) * kStringElementSize, data + uint32_t(p) * kStringElementSize);
    }
  }
  a.data = data;
  a.capacity = n;
  return true;
}

// Overwrites the element at an index below count, or appends when index equals count; a larger
// index is refused, so no gap can arise.
bool ArrayPush(uint32_t array, int32_t index, uint32_t value) {
  ScriptArray& a = ArrayRecord(array);
  const int32_t count = a.count;
  if (index < 0 || index > count || (index == count && count == INT32_MAX)) {
    ORVIX_LOG_WARN(ScriptLog(), "ArrayPush: index {} outside an array of {} elements", index, count);
    return false;
  }
  const ElementKind kind = KindOf(a);
  if (index == count) {
    // Raised before the growth because ArrayGrow never goes below count: a capacity of 0 doubles
    // to 0, yet the block still gets 1 element. A failed growth restores it.
    a.count = count + 1;
    const uint32_t needed = uint32_t(count) + 1;
    if (a.capacity < needed) {
      // A record pushed from inside the array itself is read from where the growth puts it.
      const uint32_t old = a.data;
      const bool inside =
          kind == ElementKind::kRecord && value >= old && uint64_t(value - old) < uint64_t(a.capacity) * a.element_size;
      if (!ArrayGrow(array, Doubled(a.capacity)) || a.capacity < needed) {
        a.count = count;
        ORVIX_LOG_WARN(ScriptLog(), "ArrayPush: no room for element {}", count);
        return false;
      }
      if (inside) value = value - old + a.data;
    }
    if (HoldsStrings(kind)) ElementWord(a, index) = 0;  // a new element word owns nothing yet
  }
  // An index below count can still lie past the block if count exceeds the capacity.
  if (!InBlock(a, index)) return false;
  Store(a, index, value);
  return true;
}

// An index out of range gives 0, which a caller cannot tell from a stored 0.
uint32_t ArrayGet(uint32_t array, int32_t index) {
  const ScriptArray& a = ArrayRecord(array);
  if (index < 0 || index >= a.count || !InBlock(a, index)) return 0;
  return Load(a, index);
}

// The string is disowned before it is loaded, so the caller receives a temporary that the next
// assignment adopts without a copy. An empty array gives 0.
uint32_t ArrayPop(uint32_t array) {
  ScriptArray& a = ArrayRecord(array);
  const int32_t last = a.count - 1;
  if (last < 0 || !InBlock(a, last)) return 0;
  if (HoldsStrings(KindOf(a))) StringDisown(ElementAddress(a, last));
  const uint32_t value = Load(a, last);
  a.count = last;
  return value;
}

// With shift 0 the order is not kept: the element at index is pushed to the end and value takes
// its place, so X inserted at 1 into A, B, C gives A, X, C, B. Otherwise the elements from index
// on move up by one.
void ArrayInsert(uint32_t array, int32_t index, uint32_t value, uint8_t shift) {
  ScriptArray& a = ArrayRecord(array);
  const int32_t count = a.count;
  if (index < 0 || index > count) {
    ORVIX_LOG_WARN(ScriptLog(), "ArrayInsert: index {} outside an array of {} elements", index, count);
    return;
  }
  const uint32_t old_data = a.data;
  const uint64_t old_bytes = uint64_t(a.capacity) * a.element_size;
  if (shift == 0) {
    if (index < count && !ArrayPush(array, count, ArrayGet(array, index))) return;
    // The push before this may have moved the block that a record value points into.
    ArrayPush(array, index, FollowBlock(a, value, old_data, old_bytes));
    return;
  }
  if (uint32_t(count) >= a.capacity) {
    // count has not been raised yet, so the minimum of count + 1 is given here explicitly;
    // doubling a capacity of 0 would add nothing.
    if (!ArrayGrow(array, std::max(Doubled(a.capacity), uint32_t(count) + 1)) || uint32_t(count) >= a.capacity) {
      ORVIX_LOG_WARN(ScriptLog(), "ArrayInsert: no room for element {}", count);
      return;
    }
    value = FollowBlock(a, value, old_data, old_bytes);
  }
  const ElementKind kind = KindOf(a);
  if (!HoldsStrings(kind)) {
    a.count = count + 1;
    orvix::console::GuestMemmove(ElementAddress(a, index + 1), ElementAddress(a, index),
                                 uint32_t(count - index) * a.element_size);
  } else {
    // The runs are re-owned by their new positions, top first.
    DisownRange(a, index, count - 1);
    ElementWord(a, count) = 0;  // the new top word owns nothing yet
    a.count = count + 1;
    // Going down from the top reads each word before it is overwritten. With A, B and index 0,
    // word 2 adopts B and then word 1 adopts A, without copying text.
    for (int32_t p = count; p > index; --p) AssignString(kind, ElementAddress(a, p), ElementWord(a, p - 1));
    ElementWord(a, index) = 0;  // its run belongs to index + 1 now: a copy that finds no cell leaves it empty
  }
  ArrayPush(array, index, value);
}

// keep_order chooses between closing the gap in order and filling it with the last element.
void ArrayRemoveAt(uint32_t array, int32_t index, uint8_t keep_order) {
  ScriptArray& a = ArrayRecord(array);
  const int32_t count = a.count;
  if (count <= 0 || index < 0 || !InBlock(a, count - 1)) return;
  const ElementKind kind = KindOf(a);
  // An index past the end also lands here and removes the last element: 9 in an array of 3 removes
  // element 2.
  if (index >= count - 1) {
    a.count = count - 1;
    if (HoldsStrings(kind)) AssignString(kind, ElementAddress(a, count - 1), 0);
    return;
  }
  if (keep_order == 0) {
    // Removing index 1 from A, B, C, D leaves A, D, C. The index is below the lowered count, so
    // this push overwrites and cannot grow the block, and a popped record's address stays good.
    ArrayPush(array, index, ArrayPop(array));
    return;
  }
  if (!HoldsStrings(kind)) {
    a.count = count - 1;
    orvix::console::GuestMemmove(ElementAddress(a, index), ElementAddress(a, index + 1),
                                 uint32_t(count - index - 1) * a.element_size);
    return;
  }
  // The run at index keeps its owner, so the first assignment below frees it, while the later runs
  // are adopted one place down.
  DisownRange(a, index + 1, count - 1);
  for (int32_t p = index; p <= count - 2; ++p) AssignString(kind, ElementAddress(a, p), ElementWord(a, p + 1));
  // The old top word still holds an address but owns no run; ArrayPush zeroes it before using it
  // again.
  a.count = count - 1;
}

// The search starts behind after, so -1 searches from the start and passing the last result finds
// the next match.
int32_t ArrayIndexOf(uint32_t array, uint32_t value, int32_t after) {
  const ScriptArray& a = ArrayRecord(array);
  const int32_t count = CountInBlock(a);
  // p is 64 bits wide so that after = INT32_MAX does not overflow when 1 is added.
  for (int64_t p = std::max<int64_t>(after, -1) + 1; p < count; ++p) {
    if (Matches(a, int32_t(p), value)) return int32_t(p);
  }
  return -1;
}

namespace {

// Relocates a word that refers to an array-shaped record; the record when it is visited now,
// else 0.
uint32_t RelocateAndVisit(be<uint32_t>& word) {
  const uint32_t record = core::GcRelocateField(word);
  // Values below kScriptReferenceMin are not followed. A record already visited stops here too, so
  // that its data word is not relocated a second time.
  if (record < kScriptReferenceMin || !core::GcVisitObject(record)) return 0;
  core::GcRelocateField(ArrayRecord(record).data);
  return record;
}

}  // namespace

void GcRelocateMarkSlot(uint32_t slot) { RelocateAndVisit(core::GuestRef<be<uint32_t>>(slot)); }

// Works on a local copy of the address and returns it relocated, so the caller has to store the
// result.
uint32_t GcMarkScriptArray(uint32_t array) {
  be<uint32_t> word = array;
  RelocateAndVisit(word);
  // The table walk reaches each array once; another subsystem's word may have visited the record
  // before it, and that step leaves the element words alone.
  const uint32_t record = word;
  if (record >= kScriptReferenceMin && HoldsStrings(KindOf(ArrayRecord(record)))) {
    const ScriptArray& a = ArrayRecord(record);
    const int32_t count = CountInBlock(a);
    // A string address can point inside an allocation, as the cells of the pool do, hence the
    // interior flag.
    for (int32_t p = 0; p < count; ++p) core::GcRelocateField(ElementWord(a, p), /*interior=*/1);
  }
  return word;
}

}  // namespace tarn::script
