// The engine constants that the console image holds and the tests' guest memory lacks: the
// title's own (SoundImageConstantsWrite).
#pragma once

#include "game/sound/core/sound_param_routines.h"
#include "game/sound/manager/sound_manager_services.h"

namespace tarn::sound {

inline void SoundImageConstantsSet() { SoundImageConstantsWrite(); }

}  // namespace tarn::sound
