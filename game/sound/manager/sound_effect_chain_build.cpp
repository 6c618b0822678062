/*
 * Turns a caller's array of item addresses into a heap-owned chain and takes such a chain apart
 * again. The build copies item by item into its own array, then ties that array and the count to a
 * record, whose address is written out last, so the out word stays 0 on failures after it is
 * cleared. A failed build and a release share FreeItems.
 */
#include "game/sound/manager/sound_effect_chain_build.h"

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/manager/sound_callback_registry.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRecordOrNull;
using core::GuestRef;

uint32_t Refused(const char* what) {
  ORVIX_LOG_WARN(orvix::log::core(), "sound effect chain: {}", what);
  return kSoundFail;
}

// Frees the first n item copies of the array, then the array.
void FreeItems(uint32_t array, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) SoundHeapFree(GuestRef<be<uint32_t>>(array + 4 * i));
  SoundHeapFree(array);
}

}  // namespace

uint32_t SoundEffectChainBuild(uint32_t, uint32_t count, uint32_t items, uint32_t out) {
  auto* out_word = GuestRecordOrNull<be<uint32_t>>(out);
  if (out_word == nullptr) return Refused("no word for the chain");
  *out_word = 0;
  // Only the low byte counts: 0x103 builds three items, while 0x100 is refused as empty.
  const uint32_t n = count & 0xFF;
  if (items == 0) return Refused("no item array");
  if (n == 0) return Refused("a count of no items");
  // The bound is checked by subtraction because items + 4 * n - 1, the array's last byte, could
  // wrap. With n = 3 the highest start accepted is 0xFFFFFFF4.
  if (GuestRecordOrNull<be<uint32_t>>(items) == nullptr || items > UINT32_MAX - (4 * n - 1)) {
    return Refused("an item array outside guest memory");
  }
  const uint32_t array = SoundHeapAlloc(4 * n);
  if (array == 0) return Refused("no room for the item array");
  SoundMemFill(array, 0, 4 * n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t item = GuestRef<be<uint32_t>>(items + 4 * i);
    const auto* from = GuestRecordOrNull<uint8_t[kSoundEffectChainItemBytes]>(item);
    const uint32_t copy = from == nullptr ? 0 : SoundHeapAlloc(kSoundEffectChainItemBytes);
    if (copy == 0) {
      // Entry i has no copy yet, so exactly the i earlier ones are freed: a failure at i = 2 frees
      // two.
      FreeItems(array, i);
      return Refused(from == nullptr ? "an item of address 0" : "no room for an item");
    }
    SoundMemCopy(copy, item, kSoundEffectChainItemBytes);
    GuestRef<be<uint32_t>>(array + 4 * i) = copy;
  }
  const uint32_t record = SoundHeapAlloc(sizeof(SoundEffectChainRecord));
  if (record == 0) {
    FreeItems(array, n);
    return Refused("no room for the chain record");
  }
  SoundEffectChainRecord& r = GuestRef<SoundEffectChainRecord>(record);
  r = SoundEffectChainRecord{};
  r.count = uint8_t(n);
  r.items = array;
  *out_word = record;
  return 0;
}

uint32_t SoundEffectChainRelease(uint32_t, uint32_t record) {
  const auto* r = GuestRecordOrNull<SoundEffectChainRecord>(record);
  if (r == nullptr) return Refused("no chain to release");
  if (r->items == 0 || r->count == 0) return kSoundFail;
  FreeItems(r->items, r->count);
  SoundHeapFree(record);
  return 0;
}

}  // namespace tarn::sound
