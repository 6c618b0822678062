#include "game/sound/sound_frame.h"

#include "game/core/least_form_calls.h"

namespace tarn::sound {

void SoundFrameUpdate() { core::LeastFormCallRecord("SoundFrameUpdate", 0); }

}  // namespace tarn::sound
