/*
 * Each sort native checks its type and order, picks a sort routine by type and passes it the guest
 * address of a key routine, which the sort calls to get an unsigned key for an element. The key
 * routines carry the whole ordering: the element that should come first gets the smallest key in
 * the bytes that the sort reads. Descending order is therefore a second set of key routines, not a
 * reversed sort. The raw natives take address and count from the script, the script array natives
 * from the array's record.
 */
#include "game/natives/handle_slot_sort_natives.h"

#include <array>
#include <bit>

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/radix_sort.h"
#include "game/script/handle_index_table.h"
#include "game/script/script_array.h"
#include "game/script/string_cell_pool.h"
#include "orvix/log.h"

namespace tarn::natives {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_shared_constant_item{"natives.shared_constant_item"};

namespace {

using SortRoutine = void (*)(uint32_t data, uint32_t size, uint32_t count, uint32_t key);

inline constexpr uint32_t kSignBit = 0x80000000;
// Indexed by type, in step with kSortRoutines and the rows of SortKey; a new type needs an entry
// in all three. The last two float types are records that end with their key: 8 bytes with the
// float at +4, 12 bytes with it at +8.
inline constexpr std::array<uint32_t, kSortTypeCount> kElementSizes = {1, 1, 2, 2, 4, 4, 4, 8, 12};
inline constexpr uint32_t kVectorElementSize = 12;
// The sort of each general type takes as many key bytes as the type's value has: the keys of the
// narrow types order by their low bytes.
inline constexpr std::array<SortRoutine, kSortTypeCount> kSortRoutines = {
    core::ArraySortCopy8, core::ArraySortCopy8, core::ArraySortCopy16, core::ArraySortCopy16, core::ArraySortCopy,
    core::ArraySortCopy,  core::ArraySortCopy,  core::ArraySortCopy,   core::ArraySortCopy};

template <typename T>
T Read(uint32_t address) {
  // Guest memory is big-endian; the conversion from be<T> gives the value in host order.
  return T(core::GuestRef<orvix::be<T>>(address));
}

// Float bits order by magnitude, so negatives have to be turned round. Non-negative values get the
// top bit set and lie above all negatives, whose bits are inverted: -2.0 (C0000000) gives
// 3FFFFFFF, -1.0 (BF800000) gives 407FFFFF, 1.0 (3F800000) gives BF800000. -0.0 comes directly
// before +0.0.
uint32_t FloatAscendingKey(uint32_t b) { return (b & kSignBit) == 0 ? b | kSignBit : ~b; }
// The exact complement of the ascending key: 2.0 gives 3FFFFFFF, 1.0 gives 407FFFFF, and negatives
// keep their bits, so -1.0 (BF800000) comes before -2.0 (C0000000).
uint32_t FloatDescendingKey(uint32_t b) { return (b & kSignBit) == 0 ? 0x7FFFFFFFu - b : b; }

// Has to pass before kSortRoutines is indexed, since that lookup has no bound check of its own.
// The caller gives the number of types, as the general and vector tables differ in length.
bool SortArgumentsValid(uint32_t type, uint32_t types, uint32_t order) {
  if (type < types && order < kSortOrderCount) return true;
  ORVIX_LOG_WARN(core::CoreLog(), "array sort refused: type {} (of {}) or order {} is past the tables", type, types,
                 order);
  return false;
}

// A sort of records at an address a script names takes its count from the script alone: past
// kRawSortRecordLimit records (a script array's own sorts are bounded by what it holds) the sort is
// refused with a counted line, so that no call sorts a large writable range for seconds.
bool RawSortCountFits(uint32_t count) {
  if (count <= kRawSortRecordLimit) return true;
  ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "array sort of {} records at a script's address refused: past {}", count,
                          kRawSortRecordLimit);
  return false;
}

// The script array a handle names, or nullptr (logged).
const script::ScriptArray* HandleArray(uint32_t handle) {
  const uint32_t record = script::HandleToEntry(handle);
  if (record == 0) {
    ORVIX_LOG_WARN(core::CoreLog(), "array sort refused: handle {:08X} names no script array", handle);
    return nullptr;
  }
  return &core::GuestRef<script::ScriptArray>(record);
}

// A negative count becomes 0, an empty sort; a plain cast would turn -1 into 4294967295 elements.
uint32_t Count(const script::ScriptArray& a) { return a.count < 0 ? 0u : uint32_t(int32_t(a.count)); }

}  // namespace

uint32_t SortElementSize(uint32_t type) { return type < kSortTypeCount ? kElementSizes[type] : 0; }
uint32_t VectorSortElementSize(uint32_t type) { return type < kVectorSortTypeCount ? kVectorElementSize : 0; }

// One row of kSortTypeCount keys per order, ascending first: order 1, type 2 is entry 1 * 9 + 2 =
// 11, SortKeyS16Descending. The order of the entries must follow the type numbers.
uint32_t SortKey(uint32_t order, uint32_t type) {
  static const std::array<uint32_t, kSortOrderCount * kSortTypeCount> keys = {
      TARN_GUEST_ADDRESS(SortKeyS8Ascending),      TARN_GUEST_ADDRESS(SortKeyU8Ascending),
      TARN_GUEST_ADDRESS(SortKeyS16Ascending),     TARN_GUEST_ADDRESS(SortKeyU16Ascending),
      TARN_GUEST_ADDRESS(SortKeyS32Ascending),     TARN_GUEST_ADDRESS(SortKeyU32Ascending),
      TARN_GUEST_ADDRESS(SortKeyF32Ascending),     TARN_GUEST_ADDRESS(SortKeyF32At4Ascending),
      TARN_GUEST_ADDRESS(SortKeyF32At8Ascending),  TARN_GUEST_ADDRESS(SortKeyS8Descending),
      TARN_GUEST_ADDRESS(SortKeyU8Descending),     TARN_GUEST_ADDRESS(SortKeyS16Descending),
      TARN_GUEST_ADDRESS(SortKeyU16Descending),    TARN_GUEST_ADDRESS(SortKeyS32Descending),
      TARN_GUEST_ADDRESS(SortKeyU32Descending),    TARN_GUEST_ADDRESS(SortKeyF32Descending),
      TARN_GUEST_ADDRESS(SortKeyF32At4Descending), TARN_GUEST_ADDRESS(SortKeyF32At8Descending)};
  return order < kSortOrderCount && type < kSortTypeCount ? keys[order * kSortTypeCount + type] : 0;
}

// The same layout with rows of three: order 1, type 1 is entry 4, SortKeyF32At4Descending. The
// routines are those of the general float types; only the element size differs, 12 bytes for each
// vector type.
uint32_t VectorSortKey(uint32_t order, uint32_t type) {
  static const std::array<uint32_t, kSortOrderCount * kVectorSortTypeCount> keys = {
      TARN_GUEST_ADDRESS(SortKeyF32Ascending),  TARN_GUEST_ADDRESS(SortKeyF32At4Ascending),
      TARN_GUEST_ADDRESS(SortKeyF32At8Ascending), TARN_GUEST_ADDRESS(SortKeyF32Descending),
      TARN_GUEST_ADDRESS(SortKeyF32At4Descending), TARN_GUEST_ADDRESS(SortKeyF32At8Descending)};
  return order < kSortOrderCount && type < kVectorSortTypeCount ? keys[order * kVectorSortTypeCount + type] : 0;
}

// Moves the signed range up to start at 0: -128 gives 0, -1 gives 127 and 127 gives 255, so the
// low byte alone orders the values.
uint32_t SortKeyS8Ascending(uint32_t p) { return uint32_t(int32_t(int8_t(Read<uint8_t>(p)))) + 128u; }
TARN_GUEST_FUNCTION(SortKeyS8Ascending);
uint32_t SortKeyU8Ascending(uint32_t p) { return Read<uint8_t>(p); }
TARN_GUEST_FUNCTION(SortKeyU8Ascending);
// The 16-bit form of the same shift: -32768 gives 0 and 32767 gives 0xFFFF.
uint32_t SortKeyS16Ascending(uint32_t p) { return uint32_t(int32_t(Read<int16_t>(p))) + 0x8000u; }
TARN_GUEST_FUNCTION(SortKeyS16Ascending);
uint32_t SortKeyU16Ascending(uint32_t p) { return Read<uint16_t>(p); }
TARN_GUEST_FUNCTION(SortKeyU16Ascending);
// Subtracting the sign bit flips it, modulo 2^32: the lowest value gives 0, -1 gives 7FFFFFFF and
// 0 gives 80000000.
uint32_t SortKeyS32Ascending(uint32_t p) { return Read<uint32_t>(p) - kSignBit; }
TARN_GUEST_FUNCTION(SortKeyS32Ascending);
uint32_t SortKeyU32Ascending(uint32_t p) { return Read<uint32_t>(p); }
TARN_GUEST_FUNCTION(SortKeyU32Ascending);
// Equals -value - 129: 127 gives FFFFFF00 and -128 gives FFFFFFFF. The upper bytes are not
// cleared, so only the low byte is a usable key.
uint32_t SortKeyS8Descending(uint32_t p) { return 0u - uint32_t(int32_t(int8_t(Read<uint8_t>(p)))) - 129u; }
TARN_GUEST_FUNCTION(SortKeyS8Descending);
// Inverting reverses the order in the low byte: 255 gives 00 and 0 gives FF there, with the upper
// bytes all ones.
uint32_t SortKeyU8Descending(uint32_t p) { return ~uint32_t(Read<uint8_t>(p)); }
TARN_GUEST_FUNCTION(SortKeyU8Descending);
// Here the low 16 bits are the key: 32767 gives FFFF0000 and -32768 gives FFFFFFFF.
uint32_t SortKeyS16Descending(uint32_t p) { return 0u - uint32_t(int32_t(Read<int16_t>(p))) - 32769u; }
TARN_GUEST_FUNCTION(SortKeyS16Descending);
uint32_t SortKeyU16Descending(uint32_t p) { return ~uint32_t(Read<uint16_t>(p)); }
TARN_GUEST_FUNCTION(SortKeyU16Descending);
// Wraps for negative values, as intended: the highest value gives 0, 0 gives 7FFFFFFF, -1 gives
// 80000000 and the lowest gives FFFFFFFF.
uint32_t SortKeyS32Descending(uint32_t p) { return 0x7FFFFFFFu - Read<uint32_t>(p); }
TARN_GUEST_FUNCTION(SortKeyS32Descending);
uint32_t SortKeyU32Descending(uint32_t p) { return ~Read<uint32_t>(p); }
TARN_GUEST_FUNCTION(SortKeyU32Descending);
uint32_t SortKeyF32Ascending(uint32_t p) { return FloatAscendingKey(Read<uint32_t>(p)); }
TARN_GUEST_FUNCTION(SortKeyF32Ascending);
uint32_t SortKeyF32At4Ascending(uint32_t p) { return FloatAscendingKey(Read<uint32_t>(p + 4)); }
TARN_GUEST_FUNCTION(SortKeyF32At4Ascending);
uint32_t SortKeyF32At8Ascending(uint32_t p) { return FloatAscendingKey(Read<uint32_t>(p + 8)); }
TARN_GUEST_FUNCTION(SortKeyF32At8Ascending);
uint32_t SortKeyF32Descending(uint32_t p) { return FloatDescendingKey(Read<uint32_t>(p)); }
TARN_GUEST_FUNCTION(SortKeyF32Descending);
uint32_t SortKeyF32At4Descending(uint32_t p) { return FloatDescendingKey(Read<uint32_t>(p + 4)); }
TARN_GUEST_FUNCTION(SortKeyF32At4Descending);
uint32_t SortKeyF32At8Descending(uint32_t p) { return FloatDescendingKey(Read<uint32_t>(p + 8)); }
TARN_GUEST_FUNCTION(SortKeyF32At8Descending);

// This and the next two differ only in their signature: this one answers 0 whatever the address,
// the next answers nothing, and the third takes the address as its second argument.
uint32_t NativeHandleSlotRelease(uint32_t address) {
  script::HandleSlotIndex(*script::g_string_cell_pool, address);
  return 0;
}
TARN_GUEST_FUNCTION(NativeHandleSlotRelease);

void NativeHandleSlotReleaseQuiet(uint32_t address) { script::HandleSlotIndex(*script::g_string_cell_pool, address); }
TARN_GUEST_FUNCTION(NativeHandleSlotReleaseQuiet);

void NativeHandleSlotReleaseSecond(uint32_t, uint32_t address) {
  script::HandleSlotIndex(*script::g_string_cell_pool, address);
}
TARN_GUEST_FUNCTION(NativeHandleSlotReleaseSecond);

void NativeArraySortByType(uint32_t array, uint8_t type, uint32_t count, uint8_t order) {
  // The type check comes first because the next line indexes by type. A count of exactly 65536
  // still passes.
  if (!SortArgumentsValid(type, kSortTypeCount, order) || !RawSortCountFits(count)) return;
  // A raw address carries no element size, so the type decides it.
  kSortRoutines[type](array, SortElementSize(type), count, SortKey(order, type));
}
TARN_GUEST_FUNCTION(NativeArraySortByType);

void NativeArraySortVectors(uint32_t array, uint8_t type, uint32_t count, uint8_t order) {
  if (!SortArgumentsValid(type, kVectorSortTypeCount, order) || !RawSortCountFits(count)) return;
  // All three vector types have a full 32-bit float key, so one routine serves them and no table
  // is needed.
  core::ArraySortCopy(array, VectorSortElementSize(type), count, VectorSortKey(order, type));
}
TARN_GUEST_FUNCTION(NativeArraySortVectors);

void NativeScriptArraySortByType(uint32_t handle, uint8_t type, uint8_t order) {
  if (!SortArgumentsValid(type, kSortTypeCount, order)) return;
  const script::ScriptArray* a = HandleArray(handle);
  if (a == nullptr) return;
  // The type picks only the key and its width; the step between elements is the array's own
  // element_size. The count comes from the array too, so the raw record limit is not applied.
  kSortRoutines[type](a->data, a->element_size, Count(*a), SortKey(order, type));
}
TARN_GUEST_FUNCTION(NativeScriptArraySortByType);

void NativeScriptArraySortVectors(uint32_t handle, uint8_t type, uint8_t order) {
  if (!SortArgumentsValid(type, kVectorSortTypeCount, order)) return;
  const script::ScriptArray* a = HandleArray(handle);
  if (a == nullptr) return;
  core::ArraySortCopy(a->data, a->element_size, Count(*a), VectorSortKey(order, type));
}
TARN_GUEST_FUNCTION(NativeScriptArraySortVectors);

// Hands out the item's guest address, not the word stored there.
uint32_t NativeSharedConstantAddress() { return g_shared_constant_item.address(); }
TARN_GUEST_FUNCTION(NativeSharedConstantAddress);

void NativeNoOp() {}
TARN_GUEST_FUNCTION(NativeNoOp);

}  // namespace tarn::natives
