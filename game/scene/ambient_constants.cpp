/*
 * Does nothing with either argument, so no register changes here.
 */
#include "game/scene/ambient_constants.h"


namespace tarn::scene {

void AmbientConstantsSet(uint32_t, uint32_t) {}

}  // namespace tarn::scene
