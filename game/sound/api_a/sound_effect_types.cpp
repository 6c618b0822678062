/*
 * Keeps a table of create and destroy routine pairs in guest memory and calls them to make and
 * release effect instances. Registration and release change the table under mutex A, while the
 * registry calls take its address as an argument and read it without the lock. A handle is the
 * table index plus one, so 0 names no type. A place whose create word is 0 is free, which is why
 * such a descriptor is refused.
 */
#include "game/sound/api_a/sound_effect_types.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_callback_registry.h"
#include "orvix/log.h"

namespace tarn::sound {

bridge::PlacedGuestGlobal<SoundEffectTypes> g_sound_effect_types{"sound.effect_types"};

uint32_t SoundEffectTypeRegister(uint32_t desc, uint32_t handle_out) {
  SoundLockAScope lock;
  if (!lock) return kSoundFail;
  const auto* d = core::GuestRecordOrNull<SoundEffectTypeDesc>(desc);
  auto* out = core::GuestRecordOrNull<be<uint32_t>>(handle_out);
  if (d == nullptr || out == nullptr || d->create == 0 || d->destroy == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound effect types: descriptor {:#x} is refused", desc);
    return kSoundFail;
  }
  SoundEffectTypes& types = *g_sound_effect_types;
  // count is the end of the used range, holes included, not the number of types. It is clamped so
  // that no index taken from it leaves the table.
  const uint32_t n = std::min<uint32_t>(types.count, kSoundEffectTypeCapacity);
  uint32_t at = 0;
  while (at < n && types.types[at].create != 0) ++at;
  if (at >= kSoundEffectTypeCapacity) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound effect types: all {} are taken", kSoundEffectTypeCapacity);
    return kSoundFail;
  }
  types.types[at] = *d;
  // Filling a hole leaves count alone: with handles 1 to 3 given out and 2 released, the next
  // registration gets 2 and count stays 3.
  if (at == n) types.count = n + 1;
  *out = at + 1;
  return 0;
}
TARN_GUEST_FUNCTION(SoundEffectTypeRegister);

void SoundEffectTypeRelease(uint32_t handle) {
  SoundLockAScope lock;
  if (!lock) return;
  SoundEffectTypes& types = *g_sound_effect_types;
  const uint32_t n = std::min<uint32_t>(types.count, kSoundEffectTypeCapacity);
  if (handle == 0 || handle > n || types.types[handle - 1].create == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound effect types: handle {} names no type", handle);
    return;
  }
  types.types[handle - 1] = SoundEffectTypeDesc{};
  // Free places at the end are trimmed, so releasing 3 while 2 is already free drops count from 3
  // to 1.
  uint32_t count = n;
  while (count > 0 && types.types[count - 1].create == 0) --count;
  types.count = count;
}
TARN_GUEST_FUNCTION(SoundEffectTypeRelease);

namespace {
// The type under the id, copied out; false for an id that names none.
bool TypeOf(uint32_t registry, uint32_t type_id, SoundEffectTypeDesc& type) {
  const auto* types = core::GuestRecordOrNull<SoundEffectTypes>(registry);
  if (types == nullptr) return false;
  const uint32_t n = std::min<uint32_t>(types->count, kSoundEffectTypeCapacity);
  if (type_id == 0 || type_id > n || types->types[type_id - 1].create == 0) return false;
  type = types->types[type_id - 1];
  return true;
}
}  // namespace

uint32_t SoundEffectRegistryGet() { return g_sound_effect_types.address(); }

uint32_t SoundEffectRegistryHas(uint32_t registry, uint32_t type_id) {
  SoundEffectTypeDesc type;
  return TypeOf(registry, type_id, type) ? 1 : 0;
}

uint32_t SoundEffectRegistryCreateInstance(uint32_t registry, uint32_t item, uint32_t out) {
  const auto* i = core::GuestRecordOrNull<SoundEffectItem>(item);
  SoundEffectTypeDesc type;
  if (i == nullptr || !TypeOf(registry, i->type_id, type)) return kSoundFail;
  // The routine is called through the local copy of the type, and its own result goes back to the
  // caller.
  return bridge::GuestInvoke<uint32_t>(type.create, uint32_t(i->param), out);
}

uint32_t SoundEffectRegistryReleaseInstance(uint32_t registry, uint32_t item, uint32_t slot) {
  const auto* i = core::GuestRecordOrNull<SoundEffectItem>(item);
  const auto* word = core::GuestRecordOrNull<be<uint32_t>>(slot);
  SoundEffectTypeDesc type;
  if (i == nullptr || word == nullptr || *word == 0 || !TypeOf(registry, i->type_id, type)) return kSoundFail;
  return bridge::GuestInvoke<uint32_t>(type.destroy, uint32_t(i->param), uint32_t(*word));
}

}  // namespace tarn::sound
