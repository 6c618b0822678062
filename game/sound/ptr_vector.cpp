/*
 * Appends a byte to a guest list in a fixed order: refuse at the limit, grow, store, then raise
 * the count.
 */
#include "game/sound/ptr_vector.h"

#include "game/core/byte_array.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/render/render_layer_table.h"

namespace tarn::sound {

bool PtrVectorPush(uint32_t list, uint32_t byte_address) {
  core::ByteArray& a = core::GuestRef<core::ByteArray>(list);
  const uint8_t count = a.count;
  if (count == core::kByteArrayCapacityLimit) {
    ORVIX_LOG_ERROR(core::CoreLog(), "PtrVectorPush: the list at {:#010x} holds 255 bytes already", list);
    return false;
  }
  // The limit check keeps count + 1 from wrapping to 0; a.data is read after this call, so a block
  // replaced by growth gets the byte.
  if (!render::ByteArrayEnsure(list, uint8_t(count + 1), sizeof(uint8_t)) || a.capacity <= count) return false;
  core::GuestRef<uint8_t>(a.data + count) = core::GuestRef<uint8_t>(byte_address);
  a.count = uint8_t(count + 1);
  return true;
}

}  // namespace tarn::sound
