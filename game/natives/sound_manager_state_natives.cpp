/*
 * Lets scripts steer state that belongs to the sound manager as a whole. Switch and bank requests
 * go to the front end once a manager is known to exist. Where the code reads or writes manager
 * fields to decide something, it holds the sound lock over the decision and the action. The scale
 * calls share one availability test, so setting and reading agree on when the engine's value
 * counts.
 */
#include "game/natives/sound_manager_state_natives.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_positional_scalar.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_packages.h"
#include "game/sound/sound_state_slots.h"

namespace tarn::natives {

using core::GuestRef;
using sound::SoundLockScope;
using sound::SoundManager;

namespace {

uint32_t Manager() { return *sound::g_sound_manager; }

// The scale is the engine's to keep only once the manager's first state object exists and the
// engine has answered for its listener support; a missing manager counts as neither.
bool ScaleAvailable(uint32_t m) {
  if (m == 0) return false;
  const SoundManager& r = GuestRef<SoundManager>(m);
  return r.mix_targets[0] != sound::kSoundNoHandle && r.listener_flag != 0;
}

}  // namespace

void NativeRequestSoundSwitch(uint32_t id) {
  if (const uint32_t m = Manager()) sound::SoundGlobalStateRequest(m, int32_t(id));
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeRequestSoundSwitch, 820FA098);

void NativeClearSoundSwitch() {
  const uint32_t m = Manager();
  if (m == 0) return;
  SoundLockScope lock;
  SoundManager& r = GuestRef<SoundManager>(m);
  // Acts only while a switch is current. With current 3 the request becomes 0; with current 0 and
  // a request of 5 still waiting, the 5 stays.
  if (r.enabled != 0 && r.started != 0 && r.current_state != 0) r.requested_state = 0;
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeClearSoundSwitch, 820FA0B8);

void NativeSetSoundBankLoaded(uint32_t slot, uint32_t loaded) {
  // Both arguments are cut to a byte: slot 0x101 means slot 1, and a loaded of 0x100 means 0.
  if (const uint32_t m = Manager()) sound::SoundPackageGroupSet(m, uint8_t(slot), uint8_t(loaded));
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeSetSoundBankLoaded, 820FA158);

void NativeLoadStandardSoundBanks() {
  const uint32_t m = Manager();
  if (m == 0 || GuestRef<SoundManager>(m).started == 0) return;
  SoundLockScope lock;
  // Test and load happen under one hold of the lock, so a second thread cannot get in between them
  // and start the same load.
  if (GuestRef<SoundManager>(m).base_packages_referenced == 0) sound::SoundPackagesBaseLoad(m);
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeLoadStandardSoundBanks, 820FA358);

uint32_t NativeIsSoundBankBusy() {
  const uint32_t m = Manager();
  if (m == 0) return 0;
  SoundLockScope lock;
  return GuestRef<SoundManager>(m).pending_load != 0 ? 1u : 0u;
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeIsSoundBankBusy, 820FA1D0);

void NativeSetSoundEngineScale(float scale) {
  SoundLockScope lock;
  // A scale set while unavailable is dropped, not kept for later; the getter then answers 1.0.
  if (ScaleAvailable(Manager())) sound::SoundPositionalScalarSet(scale);
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeSetSoundEngineScale, 820F9D30);

float NativeGetSoundEngineScale() {
  SoundLockScope lock;
  return ScaleAvailable(Manager()) ? sound::SoundPositionalScalarGet() : kSoundUnitScale;
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeGetSoundEngineScale, 820F9DB0);

void NativeSyncSoundLock() {
  // The lock object is the whole body of the if, so it is taken and released at once. Nothing is
  // protected; the wait itself is the effect.
  if (Manager() != 0) SoundLockScope lock;
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeSyncSoundLock, 820FA180);

void NativeSoundStubA() {}
TARN_GUEST_FUNCTION_POSITIONAL(NativeSoundStubA, 820F88C8);
void NativeSoundStubB() {}
TARN_GUEST_FUNCTION_POSITIONAL(NativeSoundStubB, 820F9108);
void NativeSoundStubC() {}
TARN_GUEST_FUNCTION_POSITIONAL(NativeSoundStubC, 820FA0B4);
void NativeSoundStubD() {}
TARN_GUEST_FUNCTION_POSITIONAL(NativeSoundStubD, 820FA178);

}  // namespace tarn::natives
