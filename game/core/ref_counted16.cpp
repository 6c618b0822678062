/*
 * Takes a record apart in two calls, the second only after the first returns true; unregistering
 * precedes the free, which lets the address be reused.
 */
#include "game/core/ref_counted16.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "orvix/memory/byte_order.h"

namespace tarn::core {

bool RefCounted16Drop(uint32_t record) {
  orvix::be<uint16_t>& count = GuestRef<orvix::be<uint16_t>>(record);
  const uint16_t old = count;
  count = uint16_t(old - 1);
  return old == 1;
}

void RefCounted16End(uint32_t record) {
  RegistryReleaseById(*g_object_directory, record);
  HeapFreeLocked(record);
}

}  // namespace tarn::core
