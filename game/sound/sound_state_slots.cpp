/*
 * Keeps the sound manager's state slots and its requested global state. Assignment holds one
 * counted reference per slot, except for the default record, which is held uncounted. A broadcast
 * passes one mode and value to the occupied slots, and a state request only leaves a number in the
 * manager for a later step. The routines take the sound lock before they touch the manager's
 * fields.
 */
#include "game/sound/sound_state_slots.h"

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/objects/sound_records.h"
#include "game/sound/sound_front_end.h"

namespace tarn::sound {

using core::GuestRef;

namespace {

// Slots the broadcast visits: the exclusive slot's record starts broadcasts itself.
constexpr uint32_t kBroadcastSlotCount = objects::kSoundExclusiveLayer;
// Compared as a signed byte, so modes 2 to 127 are replaced, while 128 to 255 read as negative and
// pass.
constexpr int8_t kBroadcastModeLimit = 1;

}  // namespace

void SoundStateSlotAssign(uint32_t, uint8_t slot, uint32_t record) {
  SoundLockScope lock;
  const uint32_t manager = *g_sound_manager;
  if (manager == 0) return;
  if (slot >= kSoundLayerCount) {
    ORVIX_LOG_ERROR(core::CoreLog(), "SoundStateSlotAssign: slot {} is past the {} state slots", slot,
                    kSoundLayerCount);
    return;
  }
  SoundManager& m = GuestRef<SoundManager>(manager);
  const uint32_t fallback = m.default_set;
  if (record != 0 && record != fallback) {
    auto& count = GuestRef<objects::SoundLevelSet>(record).count;
    count = uint16_t(count + 1);
  }
  const uint32_t previous = m.layers[slot];
  if (previous != 0) {
    objects::SoundLevelSet& p = GuestRef<objects::SoundLevelSet>(previous);
    // Cleared before the release, since the record may be gone once its reference is given up.
    p.active = 0;
    p.suspended = 0;
    if (previous != fallback) objects::RefCounted16ReleaseB(previous);
  }
  m.layers[slot] = record;
}
TARN_GUEST_FUNCTION(SoundStateSlotAssign);

void SoundStateSlotsBroadcast(uint32_t manager, uint8_t mode, float value) {
  if (manager == 0) return;
  SoundLockScope lock;
  if (int8_t(mode) > kBroadcastModeLimit || value < objects::kSoundZeroConstant) {
    mode = 0;
    value = kSoundStateEpsilon;
  }
  for (uint32_t slot = 0; slot < kBroadcastSlotCount; ++slot) {
    if (const uint32_t record = GuestRef<SoundManager>(manager).layers[slot]; record != 0) {
      objects::SoundScriptRequestC(record, mode, value);
    }
  }
}
TARN_GUEST_FUNCTION(SoundStateSlotsBroadcast);

void SoundGlobalStateRequest(uint32_t manager, int32_t state) {
  if (manager == 0) return;
  SoundLockScope lock;
  SoundManager& m = GuestRef<SoundManager>(manager);
  // A request for the current state is dropped and leaves an earlier pending request in place.
  if (m.enabled != 0 && m.started != 0 && state != m.current_state) m.requested_state = state;
}
TARN_GUEST_FUNCTION(SoundGlobalStateRequest);

}  // namespace tarn::sound
