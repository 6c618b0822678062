/*
 * Stores and looks up script values in one shared table, and reads single bits from the current
 * object's contact vector. Keys are cut to 16 bits on both the store and the lookup, so 0x10005
 * and 5 name the same entry.
 */
#include "game/natives/keyed_value_natives.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/natives/current_object.h"
#include "game/objects/compact_vectors.h"
#include "game/objects/game_object.h"
#include "game/objects/locked_vector.h"

namespace tarn::natives {

void NativeKeyedValueSet(uint32_t key, uint32_t value) {
  objects::KeyedValueSet(objects::g_keyed_value_table.address(), uint16_t(key), value);
}
TARN_GUEST_FUNCTION(NativeKeyedValueSet);

uint32_t NativeKeyedValueGet(uint32_t key) {
  const core::PairVector16& t = *objects::g_keyed_value_table;
  const uint16_t count = t.count;
  // A linear search over 8-byte items; the first item with the key answers.
  for (uint32_t i = 0; i < count; ++i) {
    const objects::KeyedValueItem& item = core::GuestRef<objects::KeyedValueItem>(t.data + 8 * i);
    if (item.key == uint16_t(key)) return item.value;
  }
  return 0;
}
TARN_GUEST_FUNCTION(NativeKeyedValueGet);

uint32_t NativeObjectVectorBit(uint32_t n) {
  const uint8_t bit = uint8_t(n);
  const uint32_t object = CurrentObject();
  // The range test keeps the shift below 32, where it is defined. n is cut to a byte first, so 256
  // reads bit 0.
  if (object == 0 || bit >= 32 || (Object(object).type & objects::ObjectTypeBits::kContactsEnabled) == 0) return 0;
  const uint32_t ext = Object(object).ext;
  const uint32_t vector = ext != 0 ? uint32_t(core::GuestRef<objects::ObjectExtension>(ext).contacts) : 0;
  if (vector == 0) return 0;
  // A pending word of 5 (binary 101) gives 1 for bit 2 and 0 for bit 1.
  return (uint32_t(core::GuestRef<objects::LockedVector>(vector).pending) >> bit) & 1;
}
TARN_GUEST_FUNCTION(NativeObjectVectorBit);

}  // namespace tarn::natives
