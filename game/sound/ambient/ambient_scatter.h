// An ambient area's one-shots: the scatter parameters, the placement and start of one one-shot
// around the listener inside the outline, the two schedules that decide when one is due, and the
// upkeep of the area's one-shot list.
#pragma once

#include <cstdint>

namespace tarn::sound {

void AmbientScatterConfigure(uint32_t area, uint32_t params);
uint32_t AmbientScatterConfigureEntry(uint32_t area, uint32_t params);
// Draws three random numbers, none when the area is paused.
void AmbientOneShotSpawn(uint32_t area);
// Places every playing one-shot again from its point in the area's frame, so it follows a
// moving or turning owner.
void AmbientEmitterPlaceOneShots(uint32_t area);
void AmbientOneShotReap(uint32_t area);
void AmbientOneShotStopAll(uint32_t area);
void AmbientAreaTickOneShots(uint32_t area);
void AmbientScatterSchedule(uint32_t area);
void AmbientAltSchedule(uint32_t area);
void AmbientOneShotTrim(uint32_t area);
uint32_t AmbientBindOneShotSound(uint32_t area, uint32_t id);
void AmbientAreaPassStep(uint32_t area);

}  // namespace tarn::sound
