/*
 * Turns script handles into array addresses and runs the array operations on them. Nearly every
 * native first resolves its handle with NativeArrayOf and stops when that gives 0; the helpers
 * rely on this, since most of them use the address untested. Elements of up to 4 bytes travel as
 * plain values, while larger ones travel as the address of a record whose words are copied through
 * the value stack. Reads come in two forms, one that returns the element through ElementReturn and
 * one that leaves it wholly on the stack through ElementPush. The sized stores settle the array's
 * element size before they store anything.
 */
#include "game/natives/script_array_natives.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "game/natives/native_conventions.h"
#include "game/script/handle_index_table.h"
#include "game/script/script_array.h"
#include "game/script/value_type.h"
#include "orvix/console/guest_range.h"

namespace tarn::natives {
namespace {

using script::ScriptArray;
using script::ScriptValueType;

// Maps address 0 to a null pointer, so that a caller can resolve and test a handle in one
// condition.
ScriptArray* Array(uint32_t array) { return array != 0 ? &script::ArrayRecord(array) : nullptr; }

// The address must not be 0. The count is signed, which is why callers test it with <= 0 and can
// compare it directly with a signed index.
int32_t Count(uint32_t array) { return script::ArrayRecord(array).count; }

// ArrayElementReturn: a value as it is; a record's words but the last pushed, the last returned.
uint32_t ElementReturn(uint32_t array, uint32_t value) {
  const uint16_t size = script::ArrayRecord(array).element_size;
  if (size <= 4) return value;
  // Here value is the address of the record. A 12-byte vector is 3 words: two go onto the stack
  // and the third is the native's result.
  return NativePushAllButLast(value, size / 4u);
}

// ArrayElementPush: a value of up to 4 bytes as one word, a record's words copied in order.
void ElementPush(uint32_t array, uint32_t value) {
  const uint16_t size = script::ArrayRecord(array).element_size;
  if (size > 4) {
    // Unlike ElementReturn, all the words go onto the stack, because the ToStack natives return
    // nothing.
    NativePushWords(value, size / 4u);
  } else if (size != 0) {
    const uint32_t vm = *script::kGameSingleton;
    if (vm != 0) script::VmPush(vm, value);
  }
}

// The sized store's element size: an empty array takes size, its block reallocated to hold its
// capacity at that size; false when that does not fit.
bool TakeElementSize(uint32_t array, uint32_t size) {
  ScriptArray& a = script::ArrayRecord(array);
  // The element size is kept in 16 bits, so a larger size would be cut when it is stored below.
  if (size > 0xFFFF) return false;
  // An array that already holds elements keeps its own size, as its block is laid out for it; the
  // caller's store still goes ahead.
  if (a.count != 0 || size == a.element_size) return true;
  // The product needs 64 bits: a capacity of 70000 at size 65535 is 4587450000, which would wrap
  // in 32 bits and pass the limit test as a small request.
  const uint64_t bytes = uint64_t(a.capacity) * size;
  // With no capacity there is no block to resize, and only the element size changes.
  if (bytes != 0) {
    if (bytes >= core::kHeapMaxRequest) return false;
    const uint32_t data = core::HeapReallocLocked(a.data, uint32_t(bytes));
    // The array is not changed until the reallocation has succeeded, so a failure leaves its
    // block, size and capacity in agreement.
    if (data == 0) return false;
    a.data = data;
  }
  a.element_size = uint16_t(size);
  return true;
}

// What a sized store hands the array: the word at pointer for size 4, else the pointer itself.
uint32_t SizedValue(uint32_t pointer, uint32_t size) {
  if (size != 4) return pointer;
  // An unreadable pointer yields the value 0, which the caller still stores; it does not cancel
  // the store.
  if (pointer == 0 || !orvix::console::GuestRangeInMemory("NativeArraySized", pointer, 4)) return 0;
  return core::GuestRef<orvix::be<uint32_t>>(pointer);
}

}  // namespace

// A kBit element takes a whole byte. The string types fall to the default, so each of their
// elements is one word.
uint16_t ArrayTypeElementSize(uint8_t type) {
  switch (ScriptValueType(type)) {
    case ScriptValueType::kBit:
    case ScriptValueType::kInt8:
    case ScriptValueType::kUInt8:
      return 1;
    case ScriptValueType::kInt16:
    case ScriptValueType::kUInt16:
    case ScriptValueType::kHalf:
      return 2;
    case ScriptValueType::kVector:
      return 4 * script::kVectorWords;
    case ScriptValueType::kMatrix:
      return 4 * script::kMatrixWords;
    default:
      return 4;
  }
}

uint32_t NativeArrayCreate(uint32_t, uint32_t type, uint32_t capacity) {
  // The type is cut to its low byte once, and both the element size and the string flags come from
  // that code, so they cannot disagree: 0x10B acts as 11 throughout.
  const uint8_t code = uint8_t(type);
  return script::ScriptArrayCreate(ArrayTypeElementSize(code), capacity, code == uint8_t(ScriptValueType::kString),
                                   code == uint8_t(ScriptValueType::kWideString));
}
TARN_GUEST_FUNCTION(NativeArrayCreate);

uint32_t NativeArrayDestroy(uint32_t handle) {
  // The handle goes to the table unresolved, because destroying has to deal with the table entry
  // as well as the array.
  script::ScriptArrayDestroy(*script::g_handle_index_table, handle);
  return 0;
}
TARN_GUEST_FUNCTION(NativeArrayDestroy);

void NativeArraySetUserByte(uint32_t handle, uint32_t byte) {
  if (ScriptArray* a = Array(NativeArrayOf(handle))) a->keep_level = uint8_t(byte);
}
TARN_GUEST_FUNCTION(NativeArraySetUserByte);

void NativeArrayClear(uint32_t handle) {
  if (const uint32_t array = NativeArrayOf(handle)) script::ScriptArrayClear(array);
}
TARN_GUEST_FUNCTION(NativeArrayClear);

void NativeArrayPush(uint32_t handle, uint32_t value) {
  // Appending is a store at the index equal to the count; NativeArraySet uses the same call with
  // the script's own index.
  if (const uint32_t array = NativeArrayOf(handle)) script::ArrayPush(array, Count(array), value);
}
TARN_GUEST_FUNCTION(NativeArrayPush);

void NativeArrayPushSized(uint32_t handle, uint32_t pointer, uint32_t size) {
  const uint32_t array = NativeArrayOf(handle);
  // The size has to be settled before the store, which works at the array's element size. If it
  // cannot be taken, nothing is stored.
  if (array == 0 || !TakeElementSize(array, size)) return;
  script::ArrayPush(array, Count(array), SizedValue(pointer, size));
}
TARN_GUEST_FUNCTION(NativeArrayPushSized);

uint32_t NativeArrayPop(uint32_t handle) {
  const uint32_t array = NativeArrayOf(handle);
  if (array == 0 || Count(array) <= 0) return 0;
  return ElementReturn(array, script::ArrayPop(array));
}
TARN_GUEST_FUNCTION(NativeArrayPop);

void NativeArrayPopToStack(uint32_t handle) {
  const uint32_t array = NativeArrayOf(handle);
  if (array == 0 || Count(array) <= 0) return;
  ElementPush(array, script::ArrayPop(array));
}
TARN_GUEST_FUNCTION(NativeArrayPopToStack);

void NativeArraySet(uint32_t handle, int32_t index, uint32_t value) {
  // The index is not checked here; ArrayPush decides what a negative index or one past the count
  // does.
  if (const uint32_t array = NativeArrayOf(handle)) script::ArrayPush(array, index, value);
}
TARN_GUEST_FUNCTION(NativeArraySet);

void NativeArraySetSized(uint32_t handle, int32_t index, uint32_t pointer, uint32_t size) {
  const uint32_t array = NativeArrayOf(handle);
  if (array == 0 || !TakeElementSize(array, size)) return;
  script::ArrayPush(array, index, SizedValue(pointer, size));
}
TARN_GUEST_FUNCTION(NativeArraySetSized);

void NativeArrayInsert(uint32_t handle, int32_t index, uint32_t value, uint32_t mode) {
  if (const uint32_t array = NativeArrayOf(handle)) script::ArrayInsert(array, index, value, uint8_t(mode));
}
TARN_GUEST_FUNCTION(NativeArrayInsert);

void NativeArrayInsertSized(uint32_t handle, int32_t index, uint32_t pointer, uint32_t size, uint32_t mode) {
  const uint32_t array = NativeArrayOf(handle);
  if (array == 0 || !TakeElementSize(array, size)) return;
  script::ArrayInsert(array, index, SizedValue(pointer, size), uint8_t(mode));
}
TARN_GUEST_FUNCTION(NativeArrayInsertSized);

void NativeArrayRemove(uint32_t handle, int32_t index, uint32_t mode) {
  const uint32_t array = NativeArrayOf(handle);
  // Only emptiness is tested here; the index is passed on as it came.
  if (array != 0 && Count(array) > 0) script::ArrayRemoveAt(array, index, uint8_t(mode));
}
TARN_GUEST_FUNCTION(NativeArrayRemove);

void NativeArrayReserve(uint32_t handle, uint32_t capacity) {
  if (const uint32_t array = NativeArrayOf(handle)) script::ArrayGrow(array, capacity);
}
TARN_GUEST_FUNCTION(NativeArrayReserve);

uint32_t NativeArrayIsValid(uint32_t handle) {
  // The none handle is ruled out before the lookup, so it is invalid whatever NativeArrayOf gives
  // for it.
  return handle != script::kScriptHandleNone && NativeArrayOf(handle) != 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeArrayIsValid);

uint32_t NativeArrayCount(uint32_t handle) {
  const uint32_t array = NativeArrayOf(handle);
  return array != 0 ? uint32_t(Count(array)) : 0;
}
TARN_GUEST_FUNCTION(NativeArrayCount);

uint32_t NativeArrayLast(uint32_t handle) {
  const uint32_t array = NativeArrayOf(handle);
  if (array == 0 || Count(array) <= 0) return 0;
  // The count was tested above, so the index cannot be negative: a count of 3 reads index 2.
  return ElementReturn(array, script::ArrayGet(array, Count(array) - 1));
}
TARN_GUEST_FUNCTION(NativeArrayLast);

void NativeArrayLastToStack(uint32_t handle) {
  const uint32_t array = NativeArrayOf(handle);
  if (array == 0 || Count(array) <= 0) return;
  ElementPush(array, script::ArrayGet(array, Count(array) - 1));
}
TARN_GUEST_FUNCTION(NativeArrayLastToStack);

uint32_t NativeArrayGet(uint32_t handle, int32_t index) {
  const uint32_t array = NativeArrayOf(handle);
  // The signed index needs both tests; a result of 0 can therefore mean an element of 0 as well as
  // a bad index.
  if (array == 0 || index < 0 || index >= Count(array)) return 0;
  return ElementReturn(array, script::ArrayGet(array, index));
}
TARN_GUEST_FUNCTION(NativeArrayGet);

void NativeArrayGetToStack(uint32_t handle, int32_t index) {
  const uint32_t array = NativeArrayOf(handle);
  if (array == 0 || index < 0 || index >= Count(array)) return;
  ElementPush(array, script::ArrayGet(array, index));
}
TARN_GUEST_FUNCTION(NativeArrayGetToStack);

int32_t NativeArrayFind(uint32_t handle, uint32_t value, int32_t after) {
  const uint32_t array = NativeArrayOf(handle);
  // A dead handle gives -1 because 0 is a valid index.
  return array != 0 ? script::ArrayIndexOf(array, value, after) : -1;
}
TARN_GUEST_FUNCTION(NativeArrayFind);

}  // namespace tarn::natives
