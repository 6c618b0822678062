#include "game/sound/sound_shuffle_bags.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/byte_array.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/sound/ptr_vector.h"
#include "game/sound/sound_front_end.h"
#include "orvix/console/crt_random.h"

namespace tarn::sound {

namespace {

uint32_t BagAddress(uint32_t manager, uint32_t bag) {
  return manager + uint32_t(offsetof(SoundManager, bags)) + uint32_t(sizeof(core::ByteArray)) * bag;
}

// The variants a bag holds: never past its storage.
uint32_t Held(const core::ByteArray& b) { return b.data == 0 ? 0 : std::min(b.count, b.capacity); }

uint8_t& VariantAt(const core::ByteArray& b, uint32_t i) { return core::GuestRef<uint8_t>(b.data + i); }

bool Holds(const core::ByteArray& b, int32_t v) {
  const uint32_t n = Held(b);
  for (uint32_t i = 0; i < n; ++i) {
    if (VariantAt(b, i) == v) return true;
  }
  return false;
}

}  // namespace

uint32_t SoundVariantPick(uint32_t, int32_t key) {
  SoundLockScope lock;
  const uint32_t manager = *g_sound_manager;
  if (key < kSoundVariantFirstKey || manager == 0) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "SoundVariantPick: key {} has no bag (manager {:#x})", key, manager);
    return 0;
  }
  const int32_t bag = key - kSoundVariantFirstKey;
  if (bag >= int32_t(kSoundVariantBagCount)) return 0;
  const core::ByteArray& b = core::GuestRef<SoundManager>(manager).bags[bag];
  if (Held(b) == 0) SoundVariantBagFill(manager, uint32_t(bag), key - 4);
  return Held(b) == 0 ? 0 : VariantAt(b, 0);
}
TARN_GUEST_FUNCTION(SoundVariantPick);

void SoundVariantBagFill(uint32_t manager, uint32_t bag, int32_t n) {
  SoundLockScope lock;
  if (manager == 0 || bag >= kSoundVariantBagCount || n > int32_t(core::kByteArrayCapacityLimit)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "SoundVariantBagFill: no bag {} of {} variants (manager {:#x})", bag, n,
                    manager);
    return;
  }
  const uint32_t list = BagAddress(manager, bag);
  const core::ByteArray& b = core::GuestRef<core::ByteArray>(list);
  if (b.count != 0 || n <= 0) return;
  bridge::GuestStackFrame frame;
  const auto variant = frame.Local<uint8_t>();
  for (int32_t i = 0; i < n; ++i) {
    int32_t v = orvix::console::GuestRand() % n;
    // The bag holds fewer than n variants here, so the search ends within n steps.
    while (Holds(b, v)) v = (v + 1) % n;
    *variant = uint8_t(v);
    if (!PtrVectorPush(list, variant.address())) return;
  }
}
TARN_GUEST_FUNCTION(SoundVariantBagFill);

void SoundVariantBagsAdvance(uint32_t manager) {
  if (manager == 0) return;
  SoundLockScope lock;
  for (core::ByteArray& b : core::GuestRef<SoundManager>(manager).bags) {
    const uint32_t n = Held(b);
    if (n == 0) continue;
    b.count = uint8_t(n - 1);
    VariantAt(b, 0) = VariantAt(b, n - 1);
  }
}
TARN_GUEST_FUNCTION(SoundVariantBagsAdvance);

}  // namespace tarn::sound
