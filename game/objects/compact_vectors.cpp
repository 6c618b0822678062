/*
 * Edits small counted arrays in guest memory. Each append obtains its room first and writes only
 * once that succeeds, so a refused one stores no value. The keyed table is searched from the
 * front, and a key is appended only after the whole search misses, which keeps keys unique.
 */
#include "game/objects/compact_vectors.h"

#include "game/core/byte_array.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/short_array.h"
#include "game/render/render_layer_table.h"
#include "orvix/console/memory_routines.h"

namespace tarn::objects {

using core::GuestRef;

bridge::PlacedGuestGlobal<core::PairVector16> g_keyed_value_table{"objects.keyed_value_table"};

bool U16ArrayPush(uint32_t vector, uint16_t value) {
  const uint32_t slot = core::ShortArrayAppend(vector, sizeof(uint16_t));
  if (slot == 0) return false;
  GuestRef<be<uint16_t>>(slot) = value;
  return true;
}

void ByteArrayInsert(uint32_t array, uint32_t index, uint32_t value) {
  const uint8_t count = GuestRef<core::ByteArray>(array).count;
  if (count == core::kByteArrayCapacityLimit) {
    ORVIX_LOG_WARN(core::CoreLog(), "ByteArrayInsert: {:#010x} already holds {} values", array, count);
    return;
  }
  if (!render::ByteArrayEnsure(array, uint8_t(count + 1))) return;
  core::ByteArray& a = GuestRef<core::ByteArray>(array);
  a.count = uint8_t(count + 1);
  if (index >= count) {
    GuestRef<be<uint32_t>>(a.data + 4 * uint32_t(count)) = value;
    return;
  }
  const uint32_t at = a.data + 4 * index;
  // With 5 values and index 2, 12 bytes move from offset 8 to offset 12; the ranges overlap, so
  // this must be a move, not a plain copy.
  orvix::console::GuestMemmove(at + 4, at, 4 * (uint32_t(count) - index));
  GuestRef<be<uint32_t>>(at) = value;
}

void KeyedValueSet(uint32_t, uint16_t key, uint32_t value) {
  const uint32_t table = g_keyed_value_table.address();
  core::PairVector16& t = *g_keyed_value_table;
  const uint16_t count = t.count;
  for (uint16_t i = 0; i < count; ++i) {
    KeyedValueItem& item = GuestRef<KeyedValueItem>(t.data + 8 * uint32_t(i));
    if (item.key != key) continue;
    if (item.value == value) return;
    if (value == 0) {
      // Removing entry 1 of 4 sets the count to 3 and copies entry 3 over it, so order is not
      // kept; a removed last entry is merely copied onto itself.
      t.count = uint16_t(count - 1);
      item = GuestRef<KeyedValueItem>(t.data + 8 * uint32_t(count - 1));
    } else {
      item.value = value;
    }
    return;
  }
  if (value == 0) return;
  // PairVectorPush16's append, with the item written in place rather than copied from a guest one.
  const uint32_t slot = core::ShortArrayAppend(table, sizeof(KeyedValueItem));
  if (slot == 0) return;
  GuestRef<KeyedValueItem>(slot) = KeyedValueItem{key, {0, 0}, value};
}

}  // namespace tarn::objects
