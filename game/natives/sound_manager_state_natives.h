// The sound manager state natives: the manager's switch (global state) request, its twelve bank
// slots and the standard banks, whether a bank operation runs, the engine's scale factor and a
// wait for the sound lock. With no manager they do nothing (and answer 0, or the unit scale).
#pragma once

#include <cstdint>

namespace tarn::natives {

// What the scale answers while the engine's scale is not available.
inline constexpr float kSoundUnitScale = 1.0f;

void NativeRequestSoundSwitch(uint32_t id);
// Requests switch 0 while a switch other than 0 is current.
void NativeClearSoundSwitch();
// A slot outside 1 to 12 is left alone by the front end.
void NativeSetSoundBankLoaded(uint32_t slot, uint32_t loaded);
// Once a run, while the manager's sound work is set up.
void NativeLoadStandardSoundBanks();
uint32_t NativeIsSoundBankBusy();
// Both need the manager's first state object and the engine's scale to be available.
void NativeSetSoundEngineScale(float scale);
float NativeGetSoundEngineScale();
// Returns once no other thread holds the sound lock.
void NativeSyncSoundLock();
// Scripts call these four; they have nothing to do.
void NativeSoundStubA();
void NativeSoundStubB();
void NativeSoundStubC();
void NativeSoundStubD();

}  // namespace tarn::natives
