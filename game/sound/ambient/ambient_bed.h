// An ambient area's bed: up to eleven voices kept around the listener, each started again when it
// ends; their sounds (one shared sound whose entries feed the voices, or one id per voice), their
// placement on or inside the outline, and the on and off requests that set their level.
#pragma once

#include <cstdint>

namespace tarn::sound {

inline constexpr uint32_t kAmbientSoundMisfit = 0x80004005;
inline constexpr uint32_t kAmbientSoundInvalid = 0x80070057;

uint32_t AmbientBedVoiceAt(uint32_t area, uint32_t i);
uint32_t AmbientBedSoundCheck(uint32_t area, uint32_t id);
uint32_t AmbientBedVoiceAssignSound(uint32_t area, uint32_t i, uint32_t list);
uint32_t AmbientBedChangeSounds(uint32_t area, uint32_t list, uint32_t flags, float time);
void AmbientBedVoiceStep(uint32_t area, uint32_t voice);
void AmbientBedVoiceFadeStep(uint32_t area, uint32_t voice);
void AmbientAreaRequestOn(uint32_t area, uint32_t unused, uint32_t time, float level);
void AmbientAreaRequestOff(uint32_t area, uint32_t unused, uint32_t time, float level);

void AmbientBedPlace(uint32_t area);
void AmbientBedVoicePlace(uint32_t area, uint32_t voice, uint32_t listener);
void AmbientBedVoiceStart(uint32_t area, uint32_t voice, uint32_t fresh);
void AmbientBedStepAll(uint32_t area);
void AmbientBedFadeAll(uint32_t area);
void AmbientLevelStep(uint32_t area);
void AmbientRequestStep(uint32_t area);
// The bed level of this pass: the base level plus the fade offset, at least the floor.
float AmbientAreaLevel(uint32_t area);

}  // namespace tarn::sound
