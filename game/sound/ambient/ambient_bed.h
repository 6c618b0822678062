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

// Places bed voice index around the listener: on the ring while the ring point is inside the
// outline, else fanned out onto the outline near the listener; the voice follows smoothly.
void AmbientElementUpdate(uint32_t area, uint32_t index);
// index_word: the address of the voice's index; ray: from the listener to the nearest outline
// point; listener: the listener's planar point.
void AmbientElementPlace(uint32_t area, uint32_t index_word, uint32_t ray, uint32_t listener);
// The voice is placed already; flag 1 asks for the start's fade parameters.
void AmbientBedVoiceStart(uint32_t area, uint32_t voice, uint32_t flag);
// Every voice placed, then kept playing (B) or faded and ended (A).
void AmbientElementsUpdateB(uint32_t area);
void AmbientElementsUpdateA(uint32_t area);
void AmbientLevelStep(uint32_t area);
// The bed zone test, then A or B by the request and the zone word; the request is applied.
void AmbientElementsUpdate(uint32_t area);
// The bed level of this pass: the base level plus the fade offset, at least the floor.
float AmbientAreaLevel(uint32_t area);

}  // namespace tarn::sound
