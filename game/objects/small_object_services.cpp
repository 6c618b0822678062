/*
 * Keeps two kinds of optional data on guest records: values stored under a byte key in a growing
 * list, and an extension block allocated when first asked for. Both reuse what is already there,
 * so repeated calls add no second entry or block, and both log when memory cannot be had.
 */
#include "game/objects/small_object_services.h"

#include <algorithm>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/short_array.h"
#include "game/core/vectors.h"
#include "game/objects/game_object.h"

namespace tarn::objects {

using core::GuestRef;

void SetByteKeyValue(uint32_t owner, uint8_t key, uint32_t value) {
  const uint32_t list = owner + kByteKeyListOffset;
  const core::PairVector16& v = GuestRef<core::PairVector16>(list);
  // A count past the storage is not walked past it.
  const uint32_t n = v.data == 0 ? 0 : std::min<uint32_t>(v.count, v.capacity);
  for (uint32_t i = 0; i < n; ++i) {
    ByteKeyEntry& e = GuestRef<ByteKeyEntry>(v.data + uint32_t(sizeof(ByteKeyEntry)) * i);
    if (e.key == key) {
      // Later duplicates stay as they are; GetByteKeyValue also stops at the first match, so it
      // reads this one.
      e.value = value;
      return;
    }
  }
  const uint32_t slot = core::ShortArrayAppend(list, sizeof(ByteKeyEntry));
  if (slot == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "SetByteKeyValue: the list of {:#x} takes no key {}", owner, key);
    return;
  }
  GuestRef<ByteKeyEntry>(slot) = ByteKeyEntry{key, {}, value};
}

bool GameObjectEnsureExtension(uint32_t object) {
  GameObject& o = GuestRef<GameObject>(object);
  // Set before the allocation, so the request stands even when the function returns false.
  o.state = uint16_t(o.state | ObjectStateBits::kUpdateRequest);
  if (o.ext != 0) return true;
  const uint32_t ext = core::NewLockedZeroed(sizeof(ObjectExtension));
  if (ext == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "GameObjectEnsureExtension: no room for the extension of {:#x}", object);
    return false;
  }
  GuestRef<GameObject>(object).ext = ext;
  return true;
}

}  // namespace tarn::objects
