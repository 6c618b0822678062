// The scripted sound natives: hand level sets to the sound front end's requests (request, end,
// reapply, the manager's current set), activate a layer and refresh the active layers below it,
// announce the current object's cue events and apply a sound set or its level to the current
// object's emitters.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The byte at +48 of the current object that the sound-set natives require.
inline constexpr uint8_t kSoundSetObjectKind = 4;

// flags and b are sign-extended from their low byte.
void NativeRequestScriptedSound(uint32_t set, float time, uint32_t flags, float a, float c, uint32_t b);
void NativeEndScriptedSound(uint32_t set);
void NativeReapplyScriptedSound(uint32_t set);
void NativeRequestCurrentScriptedSound();
// Marks set active (stamped with the game clock) unless it is already; when its layer is the
// manager's layer count, the active sets of the layers below are refreshed from the top down.
void NativeActivateScriptedSoundLayer(uint32_t set, float time, uint32_t flags);
void NativeFireObjectSoundCues();
void NativeFireObjectSoundCuesB();
void NativeFireObjectSoundCuesNumbered(uint32_t trigger);
void NativeApplyObjectSoundSet(uint32_t set);
void NativeSetObjectSoundSetLevel(uint32_t set, float level, float time, uint32_t flags);

}  // namespace tarn::natives
