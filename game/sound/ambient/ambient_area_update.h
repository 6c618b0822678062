// An ambient area's pass: it follows its owner's frame and position and the listener, applies
// its request, keeps its one-shots and steps its bed; and its pause, resume and fade.
#pragma once

#include <cstdint>

namespace tarn::sound {

// listener: the listener's world position, then its second vector (two Vec3).
void AmbientAreaUpdate(uint32_t area, uint32_t listener);
void AmbientAreaPause(uint32_t area, uint32_t listener, uint32_t flags, float time);
void AmbientAreaResume(uint32_t area, uint32_t listener, uint32_t flags, float time);
void AmbientAreaFade(uint32_t area, float duration, uint32_t curve);
// A new base level for every voice of the area, ramped over time.
uint32_t AmbientAreaSetGain(uint32_t area, float gain, float time, uint32_t mode);
void AmbientBedTick(uint32_t area);

}  // namespace tarn::sound
