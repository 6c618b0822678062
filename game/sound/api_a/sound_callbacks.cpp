/*
 * Builds the callback registry on first use, passes registrations to it under mutex A, and
 * supplies small array, deletion and query helpers. Both registry entries take the lock and then
 * fetch the object through SoundCallbackRegistryGet, which takes no lock itself and so relies on
 * theirs. The vector queries ignore their object and write fixed values to the addresses given.
 */
#include "game/sound/api_a/sound_callbacks.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/xstart.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kGuardBuilt = 1;
constexpr uint32_t kDeleteFlag = 1;
constexpr uint32_t kUseCountShift = 8;
constexpr uint32_t kElement20 = 20;

void Store(uint32_t out, float x, float y, float z) {
  GuestRef<be<float>>(out) = x;
  GuestRef<be<float>>(out + 4) = y;
  GuestRef<be<float>>(out + 8) = z;
}

}  // namespace

void SoundCallbackRegistryExit() { SoundCallbackRegistryDestroy(g_sound_callback_registry.address()); }
TARN_GUEST_FUNCTION(SoundCallbackRegistryExit);

uint32_t SoundCallbackRegistryGet() {
  be<uint32_t>& guard = *g_sound_callback_registry_guard;
  // Bit 0 marks the registry as built; the other bits are kept. It is set before the constructor
  // runs, so a nested call gets the address without constructing again, and the exit routine is
  // registered once.
  if ((guard & kGuardBuilt) == 0) {
    guard = guard | kGuardBuilt;
    SoundListObjectCtor(g_sound_callback_registry.address());
    orvix::console::GuestAtexit(TARN_GUEST_ADDRESS(SoundCallbackRegistryExit));
  }
  return g_sound_callback_registry.address();
}

uint32_t SoundCallbackRegister(uint32_t record, uint32_t id_out) {
  SoundLockAScope lock;
  if (!lock) return kSoundFail;
  return SoundCallbackRegistryAdd(SoundCallbackRegistryGet(), record, id_out);
}

uint32_t SoundCallbackUnregister(int32_t id) {
  SoundLockAScope lock;
  if (!lock) return kSoundFail;
  return SoundCallbackRegistryRemove(SoundCallbackRegistryGet(), id);
}

uint32_t SoundBaseObjectDelete(uint32_t object, uint32_t flags) {
  GuestRef<be<uint32_t>>(object) = g_sound_base_data_class.address();
  // Only bit 0 asks for the free: flags 2 leaves the memory, flags 3 releases it. The address is
  // returned either way and must not be used after a free.
  if ((flags & kDeleteFlag) != 0) SoundHeapFree(object);
  return object;
}
TARN_GUEST_FUNCTION(SoundBaseObjectDelete, 8237A8E8);

uint32_t SoundArrayNew8(uint32_t n) { return SoundArrayNewCounted(n, 8); }
uint32_t SoundArrayNew20(uint32_t n) { return SoundArrayNewCounted(n, kElement20); }

uint32_t SoundArrayAssign20(uint32_t destination, uint32_t source) {
  if (destination == source) return destination;
  const SoundDynArray& src = GuestRef<SoundDynArray>(source);
  const uint32_t capacity = src.capacity;
  const uint32_t count = src.count;
  uint32_t fresh = 0;
  // The copy is completed before the old storage is released, which is what lets a failed
  // allocation leave the destination whole. Capacity 8 with 5 elements allocates 8 and copies 100
  // bytes; capacity 0 ends with a data word of 0.
  if (capacity != 0) {
    fresh = SoundArrayNew20(capacity);
    if (fresh == 0) {
      ORVIX_LOG_ERROR(orvix::log::core(), "sound arrays: no room for {} elements; the copy keeps its old ones",
                      capacity);
      return destination;
    }
    // A count past the capacity is cut to it: the storage holds no more.
    const uint32_t copied = count < capacity ? count : capacity;
    orvix::console::GuestMemcpy(fresh, src.data, copied * kElement20);
  }
  SoundArrayRelease(destination);
  SoundDynArray& dst = GuestRef<SoundDynArray>(destination);
  dst.capacity = capacity;
  dst.count = count;
  dst.data = fresh;
  return destination;
}

uint32_t SoundUseWordIdle(uint32_t owner, uint32_t use_word) {
  const uint32_t v = GuestRef<be<uint32_t>>(use_word);
  if (owner == 0) return 0;
  // With the flags word at 0 the low 8 bits do not matter: 0xFF is idle and 0x100 is not.
  // Otherwise the whole word has to be 0, so 0xFF counts as in use.
  if (*g_sound_use_flags_word == 0) return (v >> kUseCountShift) == 0 ? 1 : 0;
  return v == 0 ? 1 : 0;
}

// This query and the next two write without a null test, so out must be a valid address; the later
// ones skip a null.
void SoundQueryZeroVector(uint32_t, uint32_t out) { Store(out, kSoundZero, kSoundZero, kSoundZero); }
TARN_GUEST_FUNCTION(SoundQueryZeroVector, 823798D8);
void SoundQueryAxisZ(uint32_t, uint32_t out) { Store(out, kSoundZero, kSoundZero, kSoundUnit); }
TARN_GUEST_FUNCTION(SoundQueryAxisZ, 823798F0);
void SoundQueryAxisX(uint32_t, uint32_t out) { Store(out, kSoundUnit, kSoundZero, kSoundZero); }
TARN_GUEST_FUNCTION(SoundQueryAxisX, 82379910);
void SoundQueryAxisXChecked(uint32_t, uint32_t out) {
  if (out != 0) Store(out, kSoundUnit, kSoundZero, kSoundZero);
}
TARN_GUEST_FUNCTION(SoundQueryAxisXChecked, 82379860);
void SoundQueryAxisYChecked(uint32_t, uint32_t out) {
  if (out != 0) Store(out, kSoundZero, kSoundUnit, kSoundZero);
}
TARN_GUEST_FUNCTION(SoundQueryAxisYChecked, 82379888);
void SoundQueryZeroVectorAt5(uint32_t, uint32_t, uint32_t out) {
  if (out != 0) Store(out, kSoundZero, kSoundZero, kSoundZero);
}
TARN_GUEST_FUNCTION(SoundQueryZeroVectorAt5, 82379930);
void SoundQueryUnitTriple(uint32_t, uint32_t, uint32_t x, uint32_t y, uint32_t z) {
  // Each address is tested by itself, so a caller may pass 0 for a value it does not want.
  for (const uint32_t at : {x, y, z}) {
    if (at != 0) GuestRef<be<float>>(at) = kSoundUnit;
  }
}
TARN_GUEST_FUNCTION(SoundQueryUnitTriple, 82379830);
void SoundDefaultPosition(uint32_t, uint32_t out) {
  if (out != 0) Store(out, kSoundZero, kSoundZero, kSoundZero);
}
TARN_GUEST_FUNCTION(SoundDefaultPosition);
void SoundDefaultFront(uint32_t, uint32_t out) {
  if (out != 0) Store(out, kSoundZero, kSoundZero, kSoundUnit);
}
TARN_GUEST_FUNCTION(SoundDefaultFront);

}  // namespace tarn::sound
